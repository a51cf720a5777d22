// Reading the configuration of 500 targets: our readers (bytes to a Value, every check included)
// side by side with libplist's parsers (bytes to libplist's own node tree, then freed), in the XML
// form our writer produces and in the binary form libplist makes of it. Writing is measured too,
// since every write reads its own XML back before it replaces the file.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <string>

#include "../../tests/support/plist_bytes.h"
#include "configuration.h"
#include "plist_file.h"

namespace {

constexpr int kTargets = 500;

plist::Value configuration() {
  plist::Dictionary targets;
  for (int i = 0; i < kTargets; ++i)
    targets["proc" + std::to_string(i)] = plist::Dictionary{
        {vantrell::kJetsamPriority, i % 211},  {vantrell::kNiceValue, i % 40 - 20},
        {vantrell::kMemLimitActive, 512},      {vantrell::kMemLimitInactive, 256},
        {vantrell::kCheckInterval, i % 7},     {vantrell::kStripManaged, i % 2 == 0},
        {vantrell::kRemark, "备注" + std::to_string(i)}};
  return plist::Dictionary{{vantrell::kEnabled, true}, {vantrell::kAppConfigs, targets}};
}

const std::string &xmlBytes() {
  static const std::string bytes = plist::toXml(configuration());
  return bytes;
}

const std::string &binaryBytes() {
  static const std::string bytes = test_support::binaryPlistOf(xmlBytes());
  return bytes;
}

void ours(benchmark::State &state, const std::string &bytes) {
  if (plist::parse(bytes).isNone()) state.SkipWithError("unreadable");
  for (auto _ : state) benchmark::DoNotOptimize(plist::parse(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void libplist(benchmark::State &state, void (*parse)(const char *, uint32_t, plist_t *), const std::string &bytes) {
  for (auto _ : state) {
    plist_t root = nullptr;
    parse(bytes.data(), uint32_t(bytes.size()), &root);
    if (root == nullptr) state.SkipWithError("unreadable");
    plist_free(root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ReadXml_Ours(benchmark::State &state) { ours(state, xmlBytes()); }
void BM_ReadXml_Libplist(benchmark::State &state) { libplist(state, plist_from_xml, xmlBytes()); }
void BM_ReadBinary_Ours(benchmark::State &state) { ours(state, binaryBytes()); }
void BM_ReadBinary_Libplist(benchmark::State &state) { libplist(state, plist_from_bin, binaryBytes()); }
void BM_WriteXml_Ours(benchmark::State &state) {
  const plist::Value value = configuration();
  for (auto _ : state) benchmark::DoNotOptimize(plist::toXml(value));
}

BENCHMARK(BM_ReadXml_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadXml_Libplist)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBinary_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBinary_Libplist)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteXml_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

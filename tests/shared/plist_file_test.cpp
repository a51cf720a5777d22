// Reading untrusted property-list files and replacing shared files atomically.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "configuration.h"
#include "plist_file.h"
#include "plist_print.h"
#include "temp_folder.h"
#include "plist_bytes.h"

using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

const Value kEveryKind = Dictionary{
    {"negative", int64_t(-999)},
    {"min", std::numeric_limits<int64_t>::min()},
    {"max", std::numeric_limits<int64_t>::max()},
    {"real", -2.5},
    {"flag", false},
    {"text", "分享 & <tag>"},
    {"data", plist::Data{{0, 1, 255}}},
    {"date", plist::Date{86400}},
    {"list", Array{1, "two", Dictionary{{"three", 3}}}},
};

std::string binaryOf(const Value &value) { return test_support::binaryPlistOf(plist::toXml(value)); }

void bigEndian(std::string &out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A binary list whose objects are arrays, object i holding the references refs[i], followed by
// `leaf` (one object's raw bytes) when given.
std::string binaryArrays(const std::vector<std::vector<uint32_t>> &refs, const std::string &leaf = "") {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const auto &children : refs) {
    offsets.push_back(out.size());
    out.push_back(char(0xA0 | children.size()));  // fixtures keep counts below 15
    for (uint32_t child : children) bigEndian(out, child, 4);
  }
  if (!leaf.empty()) {
    offsets.push_back(out.size());
    out += leaf;
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) bigEndian(out, offset, 4);
  out.append(6, '\0');
  out.push_back(4);  // offset size
  out.push_back(4);  // reference size
  bigEndian(out, offsets.size(), 8);
  bigEndian(out, 0, 8);  // top object
  bigEndian(out, table, 8);
  return out;
}

// Arrays nested `depth` deep: object i holds object i+1 `fanOut` times; the last array is empty,
// or holds `leaf` when given.
std::string binaryChain(size_t depth, size_t fanOut, const std::string &leaf = "") {
  std::vector<std::vector<uint32_t>> refs(depth);
  for (size_t i = 0; i + 1 < depth; ++i) refs[i].assign(fanOut, uint32_t(i + 1));
  if (!leaf.empty()) refs[depth - 1] = {uint32_t(depth)};
  return binaryArrays(refs, leaf);
}

// A data object of `size` bytes, raw.
std::string binaryData(uint32_t size) {
  std::string out(1, char(0x4F));
  out.push_back(char(0x12));  // its length follows as a 4-byte integer
  bigEndian(out, size, 4);
  return out + std::string(size, 'd');
}

// The binary form of {"kx": "ab"} with `from` (3 bytes: marker and text of the key or the value)
// swapped for `to`.
std::string binaryWithSwap(const std::string &from, const std::string &to) {
  std::string bytes = binaryOf(Dictionary{{"kx", "ab"}});
  bytes.replace(bytes.find(from), from.size(), to);
  return bytes;
}

// A configuration as a user with many targets has it, every target with every setting.
Value configurationOf(int targets) {
  Dictionary appConfigs;
  for (int i = 0; i < targets; ++i)
    appConfigs["proc" + std::to_string(i)] = Dictionary{
        {vantrell::kJetsamPriority, i % 211},  {vantrell::kNiceValue, i % 40 - 20},
        {vantrell::kMemLimitActive, 512},      {vantrell::kMemLimitInactive, 256},
        {vantrell::kCheckInterval, i % 7},     {vantrell::kStripManaged, i % 2 == 0},
        {vantrell::kRemark, "备注" + std::to_string(i)}};
  return Dictionary{{vantrell::kEnabled, true}, {vantrell::kAppConfigs, appConfigs}};
}

// A binary list whose one object is a UID of the given big-endian bytes.
std::string binaryUid(const std::string &bytes) {
  std::string out = "bplist00";
  out.push_back(char(0x80 | (bytes.size() - 1)));
  out += bytes;
  const uint64_t table = out.size();
  out.push_back(8);  // the object's offset
  out.append(6, '\0');
  out.push_back(1);  // offset size
  out.push_back(1);  // reference size
  bigEndian(out, 1, 8);
  bigEndian(out, 0, 8);  // top object
  bigEndian(out, table, 8);
  return out;
}

std::string xmlChain(size_t depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (size_t i = 0; i < depth; ++i) xml += "<array>";
  for (size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

}  // namespace

TEST(PlistFileReading, XmlAndBinaryGiveBackWhatWasWritten) {
  TempFolder folder;
  const std::string path = folder / "every.plist";
  ASSERT_TRUE(plist::writeFileAtomically(path, kEveryKind, 0644));
  EXPECT_EQ(plist::readFile(path), kEveryKind);
  // Negatives travel as two's complement in both forms.
  EXPECT_EQ(plist::parse(binaryOf(kEveryKind)), kEveryKind);
  EXPECT_NE(readText(path).find("<integer>-999</integer>"), std::string::npos);
}

TEST(PlistFileReading, UnusableFilesReadAsEmpty) {
  TempFolder folder;
  const std::string xmlArray = plist::toXml(Array{1, 2});
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"corrupt", "<plist><dict><key>Enabled</key><true/>"},
      {"text", "Enabled = true"},
      {"truncated binary", binaryOf(kEveryKind).substr(0, 40)},
      {"binary header only", "bplist00"},
      {"not a dictionary", xmlArray},
      // No XML can carry a zero character on, so no reader takes one.
      {"zero byte in XML text", std::string("<plist><string>a\0b</string></plist>", 36)},
      {"zero character in a binary string", binaryWithSwap("\x52" "ab", std::string("\x52" "a\0", 3))},
      {"zero character in a binary key", binaryWithSwap("\x52kx", std::string("\x52k\0", 3))},
  };
  ASSERT_EQ(plist::parse(binaryWithSwap("\x52" "ab", "\x52" "cd")), Value(Dictionary{{"kx", "cd"}}));
  EXPECT_TRUE(plist::readDictionaryFile(folder / "missing.plist").empty());
  for (const auto &c : cases) {
    writeText(folder / "f.plist", c.bytes);
    EXPECT_TRUE(plist::readDictionaryFile(folder / "f.plist").empty()) << c.name;
  }
  writeText(folder / "array.plist", xmlArray);
  EXPECT_EQ(plist::readFile(folder / "array.plist"), Value(Array{1, 2}));
}

TEST(PlistFileReading, BinaryUidsAreRead) {
  // A keyed archive kept in the configuration by another tool, in libplist's binary form.
  plist_t archive = plist_new_dict();
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_dict_set_item(archive, "$top", top);
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_array_append_item(objects, plist_new_uid(4294967295u));
  plist_dict_set_item(archive, "$objects", objects);
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "Enabled", plist_new_bool(1));
  plist_dict_set_item(root, "KeptByAnotherTool", archive);
  char *bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  const std::string binary(bytes, length);
  free(bytes);
  plist_free(root);
  EXPECT_EQ(plist::parse(binary),
            Value(Dictionary{{"Enabled", true},
                             {"KeptByAnotherTool", Dictionary{{"$top", Dictionary{{"root", plist::Uid{1}}}},
                                                              {"$objects", Array{"$null", plist::Uid{4294967295u}}}}}}));

  // Every width from 1 to 16 bytes; like libplist, no value past 32 bits.
  const struct {
    std::string bytes;
    std::optional<uint32_t> uid;
  } cases[] = {
      {std::string("\x07", 1), 7},
      {std::string("\x01\x02", 2), 0x0102},
      {std::string("\x01\x02\x03", 3), 0x010203},
      {std::string("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFF},
      {std::string(12, '\0') + "\x01\x02\x03\x04", 0x01020304},
      {std::string("\x01\x00\x00\x00\x00", 5), std::nullopt},
      {std::string(7, '\0') + "\x01" + std::string(8, '\0'), std::nullopt},
  };
  for (const auto &c : cases) {
    const Value read = plist::parse(binaryUid(c.bytes));
    EXPECT_EQ(read, c.uid ? Value(plist::Uid{*c.uid}) : Value()) << c.bytes.size() << " bytes";
  }
  std::string cut = binaryUid(std::string(4, '\x01'));
  cut[8] = char(0x87);  // says 8 bytes where the offset table begins after 4
  EXPECT_TRUE(plist::parse(cut).isNone());
}

TEST(PlistFileReading, SizeCapMakesAFileUnreadable) {
  TempFolder folder;
  writeText(folder / "big.plist", plist::toXml(Dictionary{{"pad", std::string(4096, 'x')}}));
  EXPECT_FALSE(plist::readDictionaryFile(folder / "big.plist").empty());
  EXPECT_TRUE(plist::readDictionaryFile(folder / "big.plist", 1024).empty());
  EXPECT_TRUE(plist::parse(std::string(plist::kMaxFileSize + 1, ' ')).isNone());
}

TEST(PlistFileReading, NestingCapHoldsForXmlAndBinary) {
  const struct {
    size_t depth;
    bool readable;
  } cases[] = {{plist::kMaxNesting, true}, {plist::kMaxNesting + 1, false}, {200000, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(plist::parse(xmlChain(c.depth)).isNone(), !c.readable) << "XML depth " << c.depth;
    EXPECT_EQ(plist::parse(binaryChain(c.depth, 1)).isNone(), !c.readable) << "binary depth " << c.depth;
  }
}

TEST(PlistFileReading, HostileBinaryGraphsAreUnreadable) {
  // Sanity: the fixture builders make lists the reader takes.
  EXPECT_EQ(plist::parse(binaryArrays({{1, 1}, {}})), Value(Array{Array{}, Array{}}));
  EXPECT_FALSE(plist::parse(binaryChain(3, 2, binaryData(65536))).isNone());

  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"array holding itself", binaryArrays({{0}})},
      {"two arrays holding each other", binaryArrays({{1}, {0}})},
      {"reference past the last object", binaryArrays({{7}, {}})},
      // 40 levels, each referencing the next twice: 2^40 values once unfolded.
      {"shared references unfolding", binaryChain(40, 2)},
      // 64 KB of data reached through 2^10 paths: 64 MB once unfolded, in a 64 KB file.
      {"shared data unfolding", binaryChain(11, 2, binaryData(65536))},
  };
  for (const auto &c : cases) EXPECT_TRUE(plist::parse(c.bytes).isNone()) << c.name;

  std::string badOffset = binaryArrays({{1}, {}});
  badOffset[badOffset.size() - 32 - 1] = char(0xF0);  // last offset points into the table
  EXPECT_TRUE(plist::parse(badOffset).isNone());
  std::string hugeCount = binaryArrays({{}});
  for (int i = 8; i < 16; ++i) hugeCount[hugeCount.size() - 32 + i] = char(0xFF);
  EXPECT_TRUE(plist::parse(hugeCount).isNone());
}

TEST(PlistFileReading, BinaryListsAreCappedByTheTreeTheyDecodeTo) {
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      // 8 KB of data reached through 14^3 paths: 22 MB once decoded, from an 8 KB file.
      {"shared data", binaryChain(4, 14, binaryData(8192))},
      // Six levels, each referencing the next 14 times: 580 000 empty arrays from 400 bytes.
      {"shared small values", binaryChain(6, 14)},
  };
  for (const auto &c : cases) {
    ASSERT_LT(c.bytes.size(), 10000u) << c.name;
    EXPECT_TRUE(plist::parse(c.bytes).isNone()) << c.name;
  }

  // A read with a smaller size cap, as of an app's Info.plist, holds the tree to twice that cap:
  // 3 MB from 16 KB of data, which the configuration's cap allows.
  TempFolder folder;
  writeText(folder / "Info.plist", binaryChain(3, 14, binaryData(16384)));
  EXPECT_FALSE(plist::readFile(folder / "Info.plist").isNone());
  EXPECT_TRUE(plist::readFile(folder / "Info.plist", 1024 * 1024).isNone());

  // Ten times the targets of the benchmarks' configuration, where libplist shares every key and
  // every repeated setting between targets, still reads in full.
  const Value honest = configurationOf(5000);
  EXPECT_EQ(plist::parse(binaryOf(honest)), honest);
  EXPECT_EQ(plist::parse(plist::toXml(honest)), honest);
}

TEST(PlistFileWriting, ReplacesTheFileWithTheGivenMode) {
  TempFolder folder;
  const std::string path = folder / "shared.plist";
  writeText(path, "old");
  chmod(path.c_str(), 0666);
  const mode_t oldMask = umask(0);
  const bool written = plist::writeFileAtomically(path, Dictionary{{"Enabled", true}}, 0644);
  umask(oldMask);
  ASSERT_TRUE(written);
  EXPECT_EQ(fileMode(path), 0644u);
  EXPECT_EQ(plist::readDictionaryFile(path), (Dictionary{{"Enabled", true}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "temporary file left";
}

TEST(PlistFileWriting, RootGivesTheFileToTheFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempFolder folder;
  ASSERT_EQ(chown(folder.path().c_str(), 4242, 4343), 0);
  ASSERT_TRUE(plist::writeFileAtomically(folder / "owned.plist", Dictionary{}, 0644));
  struct stat info {};
  ASSERT_EQ(stat((folder / "owned.plist").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4242u);
  EXPECT_EQ(info.st_gid, 4343u);
}

TEST(PlistFileWriting, OldFileStaysOnEveryFailure) {
  TempFolder folder;
  const std::string path = folder / "config.plist";
  const std::string oldBytes = plist::toXml(Dictionary{{"Enabled", true}});
  const Value newValue = Dictionary{{"Enabled", false}, {"pad", std::string(1000, 'x')}};
  auto folderEntries = [&] { return std::distance(std::filesystem::directory_iterator(folder.path()), {}); };

  // Nested past what readers accept: refused before anything is written.
  Value tooDeep = Array{};
  for (int i = 0; i < plist::kMaxNesting; ++i) tooDeep = Array{tooDeep};
  writeText(path, oldBytes);
  EXPECT_FALSE(plist::writeFileAtomically(path, tooDeep, 0644));
  EXPECT_EQ(readText(path), oldBytes);
  EXPECT_TRUE(plist::toXml(tooDeep).empty());

  // The disk refuses the bytes half-way (file size limit).
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 100;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  const bool writtenOverLimit = plist::writeFileAtomically(path, newValue, 0644);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(writtenOverLimit);
  EXPECT_EQ(readText(path), oldBytes);
  EXPECT_EQ(folderEntries(), 1) << "temporary file left";

  // The rename fails: a folder stands at the path.
  std::filesystem::create_directories(folder / "taken/inside");
  EXPECT_FALSE(plist::writeFileAtomically(folder / "taken", newValue, 0644));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
  EXPECT_EQ(folderEntries(), 2) << "temporary file left";

  // The folder does not exist.
  EXPECT_FALSE(plist::writeFileAtomically(folder / "nowhere/config.plist", newValue, 0644));
}

TEST(PlistFileFolderRelative, WritesAndReadsInAnOpenFolderNeverThroughALink) {
  TempFolder folder;
  const int folderFd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  const Value config = Dictionary{{"Enabled", true}};
  ASSERT_TRUE(plist::writeFileAtomicallyAt(folderFd, "config.plist", config, 0640));
  EXPECT_EQ(plist::readFileAt(folderFd, "config.plist"), config);
  EXPECT_EQ(fileMode(folder / "config.plist"), 0640u);

  // A link at the name is read as unreadable by the folder reader (the path reader follows it),
  // and a write replaces the link itself, leaving what it pointed at alone.
  writeText(folder / "elsewhere.plist", plist::toXml(config));
  ASSERT_EQ(symlink((folder / "elsewhere.plist").c_str(), (folder / "linked.plist").c_str()), 0);
  EXPECT_TRUE(plist::readFileAt(folderFd, "linked.plist").isNone());
  EXPECT_EQ(plist::readFile(folder / "linked.plist"), config);
  ASSERT_TRUE(plist::writeFileAtomicallyAt(folderFd, "linked.plist", Dictionary{{"Enabled", false}}, 0644));
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "linked.plist"));
  EXPECT_EQ(plist::readFile(folder / "elsewhere.plist"), config);

  // Only plain names: nothing is written outside the folder.
  for (const char *name : {"", ".", "..", "sub/config.plist", "../config.plist"})
    EXPECT_FALSE(plist::writeFileAtomicallyAt(folderFd, name, config, 0644)) << name;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3) << "stray file";
  close(folderFd);
}

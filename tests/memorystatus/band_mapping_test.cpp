// Bands and oom_score_adj: a band set is the band read back, and foreign adj values still read
// as a sensible band.
#include <gtest/gtest.h>

#include <set>

#include "jetsam_band.h"
#include "memorystatus.h"

namespace memorystatus_linux {
namespace {

TEST(BandMapping, EveryValidBandReadsBackExactly) {
  std::set<int> adjs;
  for (int32_t band = JETSAM_PRIORITY_IDLE_HEAD; band <= JETSAM_PRIORITY_MAX; ++band) {
    SCOPED_TRACE(band);
    ASSERT_TRUE(isValidBand(band));
    int adj = adjForBand(band);
    EXPECT_GE(adj, -1000);
    EXPECT_LE(adj, 1000);
    EXPECT_EQ(bandForAdj(adj), band < 0 ? JETSAM_PRIORITY_IDLE : band);  // -2 and -1 are the idle band
    if (band >= 0) {
      EXPECT_TRUE(adjs.insert(adj).second) << "adj " << adj << " used twice";
    }
  }
}

TEST(BandMapping, AnchorsKeepTheBandsMeaning) {
  const struct {
    int32_t band;
    int adj;
  } anchors[] = {{-2, 1000}, {0, 1000}, {30, 700}, {99, 10}, {100, 0}, {101, -9}, {160, -545}, {210, -1000}};
  for (const auto &anchor : anchors) EXPECT_EQ(adjForBand(anchor.band), anchor.adj) << "band " << anchor.band;
  for (int32_t band : {-3, 211, 999, -999}) EXPECT_FALSE(isValidBand(band)) << band;
}

TEST(BandMapping, AnyAdjReadsAsABandInOrder) {
  int32_t previous = JETSAM_PRIORITY_MAX;
  for (int adj = -1000; adj <= 1000; ++adj) {
    int32_t band = bandForAdj(adj);
    ASSERT_GE(band, 0) << adj;
    ASSERT_LE(band, previous) << adj;  // more killable never reads as a safer band
    previous = band;
  }
  EXPECT_EQ(bandForAdj(-1000), JETSAM_PRIORITY_MAX);
  EXPECT_EQ(bandForAdj(1000), JETSAM_PRIORITY_IDLE);
}

}  // namespace
}  // namespace memorystatus_linux

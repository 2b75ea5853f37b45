#include "platform/recovery_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

constexpr const char* kStart = "velmora://localhost/index.html";

TEST(RecoveryRecord, OnlyThePlayersRecordOnTheStartPageGoesOverRenamed) {
  struct Case {
    std::string last;
    std::string loaded;
  };
  const std::string start = kStart;
  const std::string record = "anime=4&episode=3&translation=Studio+Band&time=14";
  const Case cases[] = {
      // A page away from the player: the start page as at launch.
      {start, start},
      {"", start},
      {start + "#", start},
      {start + "#top", start},
      // The player's record comes back under the name the new page reads.
      {start + "#watching:" + record, start + "#recovered:" + record},
      {start + "#watching:restored=1&anime=4", start + "#recovered:restored=1&anime=4"},
      {start + "#watching:translation=%D0%90%D0%BD%D0%B8", start + "#recovered:translation=%D0%90%D0%BD%D0%B8"},
      // A page that died while it was still loading a recovered record (or
      // reloaded one) is not taken back there again.
      {start + "#recovered:" + record, start},
      {start + "#watching:", start},
      // Another page of the origin, or another origin, carries nothing over.
      {"velmora://localhost/other.html#watching:" + record, start},
      {"velmora://localhost/index.html?x=1#watching:" + record, start},
      {"https://example.org/index.html#watching:" + record, start},
      {"about:blank", start},
      // Whatever URLSearchParams would not have written stays behind.
      {start + "#watching:anime=4#x", start},
      {start + "#watching:anime=4 ", start},
      {start + "#watching:anime=<4>", start},
      {start + "#watching:anime='4'", start},
      {start + "#watching:anime=4\n", start},
      {start + "#watching:" + std::string(2049, 'a'), start},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery_url(start, c.last), c.loaded) << c.last;
  EXPECT_EQ(recovery_url(start, start + "#watching:" + std::string(2048, 'a')),
            start + "#recovered:" + std::string(2048, 'a'));
}

}  // namespace
}  // namespace velmora

// Keys typed at show times (DEMO_KEYS): each name is the PC key with the character a US layout
// gives it, in time order; an entry that is not a time and a key is refused whole.
#include <gtest/gtest.h>

#include "host/pc/key_script.h"

namespace {

TEST(KeyScript, NamesBecomeThePcKeysInTimeOrder) {
  std::vector<host::TimedKey> keys;
  std::string error;
  ASSERT_TRUE(host::parseKeyScript(
                  "2.5:KeyA,0.25:Digit1,1:Space,1:Enter,3:Escape,4:F1,5:Numpad5,6:Slash,7:ArrowUp,0:Tab,8:Home,9:PageUp",
                  &keys, &error))
      << error;
  // Keys without a character of their own, whose names look like those with one, get none.
  const struct {
    double at;
    int scan, character;
  } expected[] = {{0, 0x0F, 9},   {0.25, 0x02, '1'}, {1, 0x39, ' '}, {1, 0x1C, '\r'}, {2.5, 0x1E, 'a'}, {3, 0x01, 27},
                  {4, 0x3B, 0},   {5, 0x4C, '5'},    {6, 0x35, '/'}, {7, 0x48, 0},     {8, 0x47, 0},     {9, 0x49, 0}};
  ASSERT_EQ(keys.size(), std::size(expected));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].at, static_cast<host::Nanos>(expected[i].at * host::kSecond));
    EXPECT_EQ(keys[i].press.scan, expected[i].scan);
    EXPECT_EQ(keys[i].press.character, expected[i].character);
  }
  EXPECT_TRUE(host::parseKeyScript("", &keys, &error));
  EXPECT_TRUE(keys.empty());
}

TEST(KeyScript, AnEntryThatIsNotATimeAndAKeyIsRefused) {
  for (const char* text : {"1.5", "1.5:", ":Space", "x:Space", "1x:Space", " 1:Space", "-1:Space", "nan:Space",
                           "inf:Space", "1e300:Space", "1:space", "1:Pause", "1:Space,", "1:Space,,2:KeyA"}) {
    SCOPED_TRACE(text);
    std::vector<host::TimedKey> keys = {host::TimedKey{}};
    std::string error;
    EXPECT_FALSE(host::parseKeyScript(text, &keys, &error));
    EXPECT_NE(error.find("DEMO_KEYS"), std::string::npos) << error;
    EXPECT_EQ(keys.size(), 1u) << "changed what it was given";
  }
}

// Each key goes into the keyboard buffer at the first poll at or after its time, once.
TEST(KeyScript, KeysAreTypedWhenTheirTimeHasCome) {
  std::string error;
  ASSERT_TRUE(host::useKeyScript("1:KeyA,2:KeyB", &error)) << error;
  host::keyBufferFlush();
  host::KeyPress key;
  host::typeScriptedKeys(host::kSecond - 1);
  EXPECT_FALSE(host::keyBufferPeek(key));
  host::typeScriptedKeys(host::kSecond);
  ASSERT_TRUE(host::keyBufferRead(key));
  EXPECT_EQ(key.character, 'a');
  host::typeScriptedKeys(host::kSecond * 3 / 2);
  EXPECT_FALSE(host::keyBufferPeek(key)) << "typed twice";
  host::typeScriptedKeys(host::kSecond * 5);
  ASSERT_TRUE(host::keyBufferRead(key));
  EXPECT_EQ(key.character, 'b');
  EXPECT_FALSE(host::keyBufferPeek(key));
  ASSERT_TRUE(host::useKeyScript(nullptr, &error));
}

}  // namespace

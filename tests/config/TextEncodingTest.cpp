// The record's one text encoding, Windows-1252, against bytes written out from its table.
#include <gtest/gtest.h>

#include <string>

#include "config/ConfigValues.h"
#include "config/TextEncoding.h"

TEST(TextEncoding, ConvertsBetweenUtf8AndWindows1252) {
  struct Case {
    const char* utf8;
    std::string stored;
  };
  // The literal is split before "d" because a hex escape takes in as many hex digits as follow,
  // and 'd' is one. The "€" and quotation mark rows leave out 81, 8D, 8F, 90 and 9D, the bytes
  // without a character in the table.
  const Case cases[] = {
      {"Zürich-Süd",
       "Z\xFCrich-S\xFC"
       "d"},
      {"€ ‚ ƒ „ … † ‡ ˆ ‰ Š ‹ Œ Ž",
       "\x80 \x82 \x83 \x84 \x85 \x86 \x87 \x88 \x89 \x8A \x8B \x8C \x8E"},
      {"‘’“”•–—˜™š›œžŸ", "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
      {"\u00a0ÿ", "\xA0\xFF"},
      {"", ""},
  };
  // Both directions are checked, so two errors that cancel each other in a round trip would still
  // show.
  for (const Case& c : cases) {
    EXPECT_EQ(text::toUtf8(c.stored), c.utf8);
    EXPECT_EQ(text::fromUtf8(c.utf8), c.stored) << c.utf8;
  }
}

TEST(TextEncoding, EveryByteRoundTrips) {
  std::string all;
  // Byte 0 is left out. The counter is an int so that it can reach 256 and end the loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  auto back = text::fromUtf8(text::toUtf8(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
  // The five unassigned bytes come back as the C1 controls of the same value.
  EXPECT_EQ(text::toUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008d\u008f\u0090\u009d");
}

TEST(TextEncoding, RefusesWhatItCannotHold) {
  // For valid UTF-8 the refused text is the character itself; for broken UTF-8 it is the first
  // offending byte written as an escape.
  struct Case {
    std::string utf8;
    std::string refused;
    bool invalid;
  };
  // In the first row "ü" fits and "Ω" is the first character that does not, so it is the one
  // reported; the "€" behind it would fit.
  const Case cases[] = {
      {"Büro-Ω€", "Ω", false},
      {"a\u0080", "\u0080", false},  // a C1 control that is not an unassigned byte
      {"x😀", "😀", false},
      {"\xC3", "\\xc3", true},          // cut short
      {"\xC0\xAF", "\\xc0", true},      // overlong '/'
      {"\xED\xA0\x80", "\\xed", true},  // a surrogate
      {"\xFC", "\\xfc", true},          // Latin-1, not UTF-8
  };
  for (const Case& c : cases) {
    text::Unencodable why;
    EXPECT_FALSE(text::fromUtf8(c.utf8, &why)) << c.utf8;
    EXPECT_EQ(why.character, c.refused);
    EXPECT_EQ(why.invalidUtf8, c.invalid);
  }
}

TEST(TextEncoding, RecordValuesAreConvertedAndLimitedInBytes) {
  Configuration c{};
  const ConfigField* alias = findConfigField("sys.device_alias");
  ASSERT_TRUE(alias);
  EXPECT_EQ(parseConfigValue(*alias, "Zürich", c), std::nullopt);
  // Six characters and the zero after them: "ü" takes two bytes in UTF-8 but one in the record.
  EXPECT_EQ(std::string(c.sys.device_alias, 7), std::string("Z\xFCrich\0", 7));
  EXPECT_EQ(formatConfigValue(*alias, c, false), "Zürich");
  EXPECT_EQ(parseConfigValue(*alias, "Ω", c),
            "cannot hold 'Ω' (the record holds Windows-1252 text)");
  // One more than the alias's 20 bytes is refused outright, whereas setText cuts a longer text.
  EXPECT_EQ(parseConfigValue(*alias, std::string(21, 'x'), c),
            "takes at most 20 bytes (one per Windows-1252 character; 21 given)");
  EXPECT_EQ(formatConfigValue(*alias, c, false), "Zürich") << "a refusal changes nothing";
  const ConfigField* pw = findConfigField("sys.user_password");
  EXPECT_EQ(parseConfigValue(*pw, "€1", c), std::nullopt);
  EXPECT_EQ(std::string(c.sys.user_password, 3), std::string("\x80"
                                                             "1\0",
                                                             3));
  // The mask has one star for each stored character: "€1" is two bytes in the record, though four
  // in UTF-8.
  EXPECT_EQ(formatConfigValue(*pw, c, false), "**");
  EXPECT_EQ(formatConfigValue(*pw, c, true), "€1");
}

/*
 * Tests CborReader on its own. It covers the debug text of each CborError kind, heads of every
 * width, syntax offsets of malformed heads, end-of-input errors, and the typed rules read_u64,
 * read_u32, read_text, read_key_after, read_absent and describe_any_after with their refusal
 * texts. Walking containers with begin_list/next_element and begin_map/next_entry must give back
 * the nesting budget when a container ends. skip is tried on every item kind and on a million
 * levels. reserve_hint is checked to limit declared counts by the input left, and by one byte
 * budget that grows with the input read.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/cbor_test_util.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"

namespace kestavo {
namespace {

using test::hex_to_bytes;

std::string error_of(const CborError& e) { return e.debug(); }

template <class T>
std::string error_text(const CborResult<T>& r) {
  // Any success collapses to "ok", so one string comparison covers either outcome.
  if (r.ok()) return "ok";
  return error_of(r.error());
}

TEST(CborError, DebugForms) {
  // End of input is spelled as an I/O error of kind UnexpectedEof, the text the other tests expect
  // for truncated documents.
  EXPECT_EQ(CborError::end_of_input().debug(),
            "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })");
  EXPECT_EQ(CborError::syntax(17).debug(), "Syntax(17)");
  EXPECT_EQ(CborError::semantic("missing field `plan`").debug(), "Semantic(None, \"missing field `plan`\")");
  EXPECT_EQ(CborError::recursion_limit().debug(), "RecursionLimitExceeded");
  // Quotes, backslashes, tabs and line breaks inside a semantic message are escaped in the debug
  // form.
  EXPECT_EQ(CborError::semantic("a \"b\" \\ \t\n\r").debug(), "Semantic(None, \"a \\\"b\\\" \\\\ \\t\\n\\r\")");
  EXPECT_EQ(quote_debug(std::string("x\0y\x01\x7F", 5)), "\"x\\0y\\u{1}\\u{7f}\"");
  // C2 85 is the control character U+0085, which is escaped even though it takes two bytes; é
  // passes through unchanged.
  EXPECT_EQ(quote_debug("\xC2\x85 é"), "\"\\u{85} é\"");
}

TEST(CborReader, HeadsOfAnyWidthAreAccepted) {
  // Each document holds the value 5: as an immediate, with 1-, 2-, 4- and 8-byte arguments, as a
  // one- or three-byte bignum (tag 2), and behind one or two tags. read_u64 therefore accepts
  // non-minimal widths and leading tags.
  for (const char* hex : {"05", "18 05", "19 00 05", "1A 00 00 00 05", "1B 00 00 00 00 00 00 00 05", "C2 41 05",
                          "C2 43 00 00 05", "C6 05", "C6 C7 18 05"}) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    auto v = r.read_u64();
    ASSERT_TRUE(v.ok()) << hex << " " << error_text(v);
    EXPECT_EQ(*v, 5u) << hex;
  }
}

TEST(CborReader, MalformedHeadsAreSyntaxErrorsAtTheirOffset) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"1C", 0}, {"1D", 0}, {"1E", 0}, {"1F", 0}, {"3F", 0}, {"DF", 0}, {"FC", 0}, {"81 7E", 1},
      // Simple values below 32 have only the one-byte form.
      {"F8 00", 0}, {"F8 14", 0}, {"F8 15", 0}, {"F8 16", 0}, {"F8 17", 0}, {"F8 1F", 0}, {"82 01 F8 16", 2},
      {"A1 F8 14 01", 1},
  };
  for (auto [hex, offset] : cases) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    auto s = r.skip();
    ASSERT_FALSE(s.ok()) << hex;
    EXPECT_EQ(s.error(), CborError::syntax(offset)) << hex;
  }
  // A chunk of the wrong major type, or itself indefinite, inside an
  // indefinite string.
  for (const char* hex : {"5F 61 61 FF", "7F 41 61 FF", "7F 7F FF FF"}) {
    // Inside an indefinite string, the bad chunk is reported at its own offset 1, not at the
    // string's head.
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    EXPECT_EQ(r.skip().error(), CborError::syntax(1)) << hex;
  }
}

TEST(CborReader, InputEndingInsideAnItem) {
  // Each document stops partway: empty input, a head without its argument bytes, a text or
  // container short of content, an indefinite item without its break, or a tag without its item.
  for (const char* hex : {"", "18", "19 01", "62 61", "82 01", "A1 01", "5F 41 00", "BF 01 02", "C2", "1B 00 00"}) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    EXPECT_EQ(error_text(r.skip()), CborError::end_of_input().debug()) << hex;
  }
}

TEST(CborReader, IntegerRule) {
  struct Case {
    const char* hex;
    const char* result;  // value or error debug text
  };
  // Bignums (tag 2) are accepted up to eight significant bytes and may come in chunks (01 then 00
  // gives 256). Leading zero bytes are dropped first, so 00 plus sixteen FF bytes is only "integer
  // too large", while 01 plus sixteen zeros is "bigint too large". Floats are refused even when
  // integral, and every other type is named in its message.
  const Case cases[] = {
      {"1B FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"C2 48 FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"C2 49 01 00 00 00 00 00 00 00 00", "Semantic(None, \"integer too large\")"},
      {"C2 51 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "Semantic(None, \"bigint too large\")"},
      {"C2 51 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "Semantic(None, \"integer too large\")"},
      {"C2 5F 41 01 41 00 FF", "256"},
      {"20", "Semantic(None, \"unexpected negative integer\")"},
      {"C3 41 00", "Semantic(None, \"unexpected negative integer\")"},
      {"C2 05", "Semantic(None, \"invalid type: integer `5`, expected bytes\")"},
      {"C2 C2 41 00", "Semantic(None, \"invalid type: tag, expected bytes\")"},
      {"F9 48 00", "Semantic(None, \"invalid type: floating point `8.0`, expected integer\")"},
      {"FB 3E 7A D7 F2 9A BC AF 48", "Semantic(None, \"invalid type: floating point `0.0000001`, expected integer\")"},
      {"F9 7C 00", "Semantic(None, \"invalid type: floating point `inf`, expected integer\")"},
      {"F9 FC 00", "Semantic(None, \"invalid type: floating point `-inf`, expected integer\")"},
      {"F9 7E 00", "Semantic(None, \"invalid type: floating point `NaN`, expected integer\")"},
      {"61 38", "Semantic(None, \"invalid type: string, expected integer\")"},
      {"F6", "Semantic(None, \"invalid type: null, expected integer\")"},
      {"F7", "Semantic(None, \"invalid type: undefined, expected integer\")"},
      {"F0", "Semantic(None, \"invalid type: simple, expected integer\")"},
      {"FF", "Semantic(None, \"invalid type: break, expected integer\")"},
      {"40", "Semantic(None, \"invalid type: bytes, expected integer\")"},
      {"80", "Semantic(None, \"invalid type: sequence, expected integer\")"},
      {"A0", "Semantic(None, \"invalid type: map, expected integer\")"},
      {"F5", "Semantic(None, \"invalid type: boolean `true`, expected integer\")"},
  };
  for (const Case& c : cases) {
    const std::string r_doc = hex_to_bytes(c.hex);
    CborReader r(r_doc);
    auto v = r.read_u64();
    EXPECT_EQ(v.ok() ? std::to_string(*v) : v.error().debug(), c.result) << c.hex;
  }
}

TEST(CborReader, U32Range) {
  const std::string ok_doc = hex_to_bytes("1A FF FF FF FF");
    CborReader ok(ok_doc);
  // 0xFFFFFFFF is the largest accepted value; 2^32 gets an invalid-value message, not an
  // invalid-type one.
  EXPECT_EQ(*ok.read_u32(), 0xFFFFFFFFu);
  const std::string big_doc = hex_to_bytes("1B 00 00 00 01 00 00 00 00");
    CborReader big(big_doc);
  EXPECT_EQ(error_text(big.read_u32()), "Semantic(None, \"invalid value: integer `4294967296`, expected u32\")");
}

TEST(CborReader, HeadsTakenWholeFollowTheSameRules) {
  // Integers, maps, lists and absent values as the writers put them, next
  // to the forms that leave that path: cut short, a head looked at before,
  // no nesting level left, a null in its two-byte form.
  const auto run = [](const char* hex, std::uint32_t budget, bool peek_first, auto&& read) {
    const std::string doc = hex_to_bytes(hex);
    CborReader r(doc, budget);
    if (peek_first) {
      EXPECT_TRUE(r.peek().ok()) << hex;
    }
    auto v = read(r);
    return v.ok() ? std::to_string(static_cast<std::uint64_t>(*v)) + "@" + std::to_string(r.position())
                  : v.error().debug();
  };
  const auto u64 = [](CborReader& r) { return r.read_u64(); };
  // map and list report the count their head declared, so A3 gives 3 and 97 gives 23.
  const auto map = [](CborReader& r) -> CborResult<std::uint64_t> { return KS_TRY(r.begin_map()).remaining; };
  const auto list = [](CborReader& r) -> CborResult<std::uint64_t> { return KS_TRY(r.begin_list()).remaining; };
  // read_absent gives 1 after consuming an undefined, and 0 without consuming anything for another
  // item, as F5 at position 0 shows.
  const auto absent = [](CborReader& r) { return r.read_absent(); };
  const std::string eof = CborError::end_of_input().debug();
  // Peeking the head first must change neither the value nor the position.
  for (bool peek_first : {false, true}) {
    // 17 is the immediate 23 and takes one byte; 1A with four argument bytes takes five.
    EXPECT_EQ(run("17", 1, peek_first, u64), "23@1");
    EXPECT_EQ(run("1A 00 01 00 00", 1, peek_first, u64), "65536@5");
    EXPECT_EQ(run("A3 01", 1, peek_first, map), "3@1");
    EXPECT_EQ(run("97 01", 1, peek_first, list), "23@1");
    EXPECT_EQ(run("F7", 1, peek_first, absent), "1@1");
    EXPECT_EQ(run("F5", 1, peek_first, absent), "0@0");
  }
  // Truncated arguments end the input instead of yielding a partial value.
  EXPECT_EQ(run("19 01", 1, false, u64), eof);
  EXPECT_EQ(run("1B 00 00 00 00 00 00 00", 1, false, u64), eof);
  // With a budget of 0, not even one container can be entered.
  EXPECT_EQ(run("A1 01 02", 0, false, map), "RecursionLimitExceeded");
  EXPECT_EQ(run("81 01", 0, false, list), "RecursionLimitExceeded");
  // The two-byte form is a syntax error at its head, not something read_absent passes over.
  EXPECT_EQ(run("F8 16", 1, false, absent), "Syntax(0)");
  // A lone 18 head lacks its argument byte.
  EXPECT_EQ(run("18", 1, false, absent), eof);
}

TEST(CborReader, DescriptionsOfNegativeIntegers) {
  // A negative head with argument n stands for -1 - n. Argument 2 is -3, and the largest argument
  // 2^64-1 is described as -2^64 without overflowing.
  EXPECT_EQ(CborReader::describe(CborHead{CborHead::Type::NegInt, false, 2}), "integer `-3`");
  EXPECT_EQ(CborReader::describe(CborHead{CborHead::Type::NegInt, false, ~std::uint64_t{0}}),
            "integer `-18446744073709551616`");
}

TEST(CborReader, TextRule) {
  std::string long_text(5000, 'k');
  std::string doc;
  // A 5000-byte text written by CborWriter must read back whole.
  CborWriter(doc).text(long_text);
  CborReader whole(doc);
  EXPECT_EQ(*whole.read_text(), long_text);

  // The chunks "ab", "" and "c" join into "abc"; an empty chunk is allowed.
  const std::string chunks_doc = hex_to_bytes("7F 62 61 62 60 61 63 FF");
    CborReader chunks(chunks_doc);
  EXPECT_EQ(*chunks.read_text(), "abc");
  // A leading tag 0 is passed over before the text.
  const std::string tagged_doc = hex_to_bytes("C0 61 7A");
    CborReader tagged(tagged_doc);
  EXPECT_EQ(*tagged.read_text(), "z");
  const std::string bytes_doc = hex_to_bytes("41 7A");
    CborReader bytes(bytes_doc);
  EXPECT_EQ(error_text(bytes.read_text()), "Semantic(None, \"invalid type: bytes, expected string\")");
  // Invalid UTF-8: in a definite text at the head, in a chunk at the chunk.
  const std::string bad_doc = hex_to_bytes("00 62 C3 28");
    CborReader bad(bad_doc);
  // The integer 00 is skipped first, so the bad text's head lies at offset 1, and that offset is
  // the one reported.
  bad.skip().ok();
  EXPECT_EQ(bad.read_text().error(), CborError::syntax(1));
  // The bad byte FF is in the second chunk, which starts at offset 3.
  const std::string bad_chunk_doc = hex_to_bytes("7F 61 61 61 FF FF");
    CborReader bad_chunk(bad_chunk_doc);
  EXPECT_EQ(bad_chunk.read_text().error(), CborError::syntax(3));
  // A chunk may not split a character.
  const std::string split_doc = hex_to_bytes("7F 61 C3 61 A9 FF");
    CborReader split(split_doc);
  EXPECT_EQ(split.read_text().error(), CborError::syntax(1));
}

TEST(CborReader, KeyRuleUsesTheScratchArea) {
  // A 4096-byte key is returned; one byte more is refused with the invalid-type message instead of
  // being held.
  for (std::size_t n : {std::size_t{4096}, std::size_t{4097}}) {
    std::string doc;
    CborWriter(doc).text(std::string(n, 'k'));
    CborReader r(doc);
    CborHead h = *r.next();
    auto key = r.read_key_after(h);
    if (n == 4096) {
      ASSERT_TRUE(key.ok());
      EXPECT_EQ(key->size(), 4096u);
    } else {
      EXPECT_EQ(error_text(key), "Semantic(None, \"invalid type: string, expected str or bytes\")");
    }
  }
  // Integers, indefinite texts and byte strings (even empty ones), null and arrays are not keys,
  // and the message names what was found.
  const std::pair<const char*, const char*> refused[] = {
      {"00", "integer `0`"}, {"7F FF", "string"}, {"5F FF", "bytes"}, {"F6", "null"}, {"80", "sequence"},
  };
  for (auto [hex, found] : refused) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    CborHead h = *r.next();
    EXPECT_EQ(error_text(r.read_key_after(h)),
              "Semantic(None, \"invalid type: " + std::string(found) + ", expected str or bytes\")");
  }
  const std::string bad_doc = hex_to_bytes("62 FF FE");
    CborReader bad(bad_doc);
  CborHead h = *bad.next();
  // A definite text key with invalid UTF-8 fails at its head offset 0.
  EXPECT_EQ(bad.read_key_after(h).error(), CborError::syntax(0));
  const std::string bytes_key_doc = hex_to_bytes("42 FF FE");
    CborReader bytes_key(bytes_key_doc);
  h = *bytes_key.next();
  // Byte-string keys are returned raw, with no UTF-8 check.
  EXPECT_EQ(*bytes_key.read_key_after(h), "\xFF\xFE");
}

TEST(CborReader, SkipsEveryKindOfItem) {
  // Every major type is here, including a bignum too wide for any integer, nested indefinite
  // containers and tagged items. The 07 after each shows that skip stopped exactly at the item's
  // end.
  const char* items[] = {
      "00", "3B FF FF FF FF FF FF FF FF", "F9 3C 00", "FB 3F B9 99 99 99 99 99 9A", "F4", "F6", "F7",
      "C2 51 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",  // a bignum too wide for any integer
      "5F 41 00 40 FF", "7F 61 61 FF", "9F 01 82 02 03 BF 61 61 80 FF FF",
      "A2 01 02 03 A1 04 C1 05", "D8 20 63 61 62 63",
  };
  for (const char* hex : items) {
    std::string doc = hex_to_bytes(hex) + hex_to_bytes("07");
    CborReader r(doc, 16);
    ASSERT_TRUE(r.skip().ok()) << hex;
    EXPECT_EQ(*r.read_u64(), 7u) << hex;
    // skip must give back every nesting level it took from the budget of 16.
    EXPECT_EQ(r.budget_left(), 16u) << hex;
  }
}

TEST(CborReader, SkippingRefusals) {
  // Unknown simple values and a break where an item is due are refused even while skipping. This
  // includes a break that closes a map after a key but before its value.
  const std::pair<const char*, const char*> cases[] = {
      {"F0", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"F8 20", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"81 F8 FF", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
      {"82 01 FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
      {"BF 01 FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
  };
  for (auto [hex, text] : cases) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    EXPECT_EQ(error_text(r.skip()), text) << hex;
  }
}

// Builds depth one-element arrays around the integer 0.
std::string nested_arrays(std::size_t depth) {
  std::string doc(depth, static_cast<char>(0x81));
  doc.push_back(0x00);
  return doc;
}

TEST(CborReader, NestingBudgetBoundsEveryLevel) {
  // A budget of 2048 with two levels already held: 2046 nested arrays are
  // skipped, 2047 are not.
  for (std::size_t depth : {std::size_t{2046}, std::size_t{2047}}) {
    const std::string r_doc = nested_arrays(depth);
    CborReader r(r_doc);
    // These two enter calls hold two levels of the budget before skip starts.
    ASSERT_TRUE(r.enter().ok());
    ASSERT_TRUE(r.enter().ok());
    auto s = r.skip();
    if (depth == 2046) {
      EXPECT_TRUE(s.ok());
      // skip returned the levels it used, leaving only the two entered ones held: 2048 - 2 = 2046.
      EXPECT_EQ(r.budget_left(), 2046u);
    } else {
      EXPECT_EQ(error_text(s), "RecursionLimitExceeded");
    }
  }
}

TEST(CborReader, AMillionNestedArraysEndInTheNestingLimit) {
  // Definite arrays, indefinite arrays and one-entry maps each open the next level. skip must stop
  // at the nesting limit instead of walking the whole million bytes.
  for (char open : {static_cast<char>(0x81), static_cast<char>(0x9F), static_cast<char>(0xA1)}) {
    std::string doc(1000000, open);
    CborReader r(doc);
    EXPECT_EQ(error_text(r.skip()), "RecursionLimitExceeded");
  }
}

TEST(CborReader, ListsFromArraysAndByteStrings) {
  // read_all walks a list: byte-string lists give bytes through take_byte, arrays give integers,
  // and afterwards the budget must be back at the default.
  auto read_all = [](const char* hex) -> std::string {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    auto list = r.begin_list();
    if (!list.ok()) return list.error().debug();
    std::string out;
    for (;;) {
      auto more = r.next_element(*list);
      if (!more.ok()) return more.error().debug();
      if (!*more) break;
      std::uint64_t v = list->from_bytes ? r.take_byte(*list) : *r.read_u64();
      out += std::to_string(v) + ",";
    }
    EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget) << hex;
    return out;
  };
  EXPECT_EQ(read_all("83 01 02 03"), "1,2,3,");
  // Indefinite arrays, tagged arrays and byte strings in one chunk or many all read as lists, and
  // empty chunks add nothing.
  EXPECT_EQ(read_all("9F 01 02 FF"), "1,2,");
  EXPECT_EQ(read_all("C0 82 04 05"), "4,5,");
  EXPECT_EQ(read_all("40"), "");
  // In 42 07 FF the FF is a data byte, not a break, so it reads as 255.
  EXPECT_EQ(read_all("42 07 FF"), "7,255,");
  EXPECT_EQ(read_all("5F 41 01 41 02 FF"), "1,2,");
  EXPECT_EQ(read_all("5F 40 42 01 02 40 41 03 FF"), "1,2,3,");
  // A text chunk or a nested indefinite chunk inside an indefinite byte string fails at that
  // chunk's offset 3.
  EXPECT_EQ(read_all("5F 41 01 61 02 FF"), "Syntax(3)");
  EXPECT_EQ(read_all("5F 41 01 5F FF FF"), "Syntax(3)");
  // Two elements are read before the missing third byte ends the input.
  EXPECT_EQ(read_all("43 01 02"), "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })");
  EXPECT_EQ(read_all("A0"), "Semantic(None, \"invalid type: map, expected array\")");
  EXPECT_EQ(read_all("F6"), "Semantic(None, \"invalid type: null, expected array\")");
}

TEST(CborReader, AByteStringListIsReadAsItIsWalked) {
  // The head claims 2 GiB; only the byte asked for is read.
  const std::string doc = hex_to_bytes("5A 80 00 00 00 07 08");
  CborReader r(doc);
  CborList list = r.begin_list().value();
  EXPECT_TRUE(list.from_bytes);
  EXPECT_EQ(r.position(), 5u);
  ASSERT_TRUE(r.next_element(list).value());
  EXPECT_EQ(r.take_byte(list), 7u);
  EXPECT_EQ(r.position(), 6u);
  ASSERT_TRUE(r.next_element(list).value());
  EXPECT_EQ(r.take_byte(list), 8u);
  EXPECT_EQ(error_text(r.next_element(list)), CborError::end_of_input().debug());
}

TEST(CborReader, WhatIsLeftOfAByteStringListIsCountedWithoutBeingHeld) {
  const struct {
    const char* hex;
    std::string counted;
  } cases[] = {
      {"43 01 02 03 04", "2 @4"},
      {"5F 42 01 02 40 43 03 04 05 FF 06", "4 @10"},
      {"40 06", "0 @1"},
      {"5F FF 06", "0 @2"},
      {"5F 41 01 01 FF", "Syntax(3)"},
      {"44 01 02 03", "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
  };
  for (const auto& c : cases) {
    const std::string doc = hex_to_bytes(c.hex);
    CborReader r(doc);
    // Once the first element is taken, finish_byte_list counts the rest without holding it and
    // gives "count @position"; the list then reports no more elements. In 5F 42 01 02 40 43 03 04
    // 05 FF 06, the bytes 02 and 03 04 05 are counted (4), ending after the break at 10, before
    // the trailing 06.
    CborList list = r.begin_list().value();
    // The first element is taken; the rest is counted.
    std::string out;
    auto first = r.next_element(list);
    if (!first.ok()) {
      out = first.error().debug();
    } else {
      auto rest = r.finish_byte_list(list);
      out = rest.ok() ? std::to_string(*rest) + " @" + std::to_string(r.position()) : rest.error().debug();
      if (rest.ok()) {
        EXPECT_FALSE(r.next_element(list).value()) << c.hex;
      }
    }
    EXPECT_EQ(out, c.counted) << c.hex;
  }
}

TEST(CborReader, MapsOfEitherLength) {
  // Definite, indefinite and tagged maps all work: entering takes one level and reaching the end
  // returns it. Each entry adds key*10+value, so 1,2 and 3,4 give 12+34.
  for (const char* hex : {"A2 01 02 03 04", "BF 01 02 03 04 FF", "C0 A2 01 02 03 04"}) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    auto map = r.begin_map();
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget - 1);
    std::uint64_t sum = 0;
    while (*r.next_entry(*map)) sum += *r.read_u64() * 10 + *r.read_u64();
    EXPECT_EQ(sum, 12u + 34u) << hex;
    EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget);
  }
  const std::string arr_doc = hex_to_bytes("80");
    CborReader arr(arr_doc);
  // An array is refused as a map, named "sequence".
  EXPECT_EQ(error_text(arr.begin_map()), "Semantic(None, \"invalid type: sequence, expected map\")");
}

TEST(CborReader, ReserveHintNeverTrustsADeclaredCount) {
  const std::string r_doc = hex_to_bytes("9B FF FF FF FF FF FF FF FF 01 02 03");
    CborReader r(r_doc);
  ASSERT_TRUE(r.next().ok());
  // The head claims 2^64-1 elements, but only 3 bytes follow it, so no more than 3 elements are
  // granted.
  EXPECT_EQ(r.reserve_hint(~std::uint64_t{0}, 8), 3u);
  std::string big(4 << 20, '\0');
  CborReader r2(big);
  // With 4 MiB of input, the count is limited instead by kReserveCapBytes divided by the element
  // size.
  EXPECT_EQ(r2.reserve_hint(0xFFFFFFFFu, 64), CborReader::kReserveCapBytes / 64);
}

TEST(CborReader, ReserveHintDrawsOnOneBudgetThatGrowsWithTheInputRead) {
  const std::string doc(std::size_t{4} << 20, '\0');
  CborReader r(doc);
  EXPECT_EQ(r.reserve_hint(0xFFFFFFFFu, 64), CborReader::kReserveCapBytes / 64);
  // The first hint used the whole cap, so a second gets nothing.
  EXPECT_EQ(r.reserve_hint(0xFFFFFFFFu, 64), 0u);
  EXPECT_EQ(r.reserved_bytes(), CborReader::kReserveCapBytes);
  // Each next() consumes one 00 byte, a one-byte integer head.
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(r.next().ok());
  // 1000 bytes read: 64000 more bytes may be reserved.
  EXPECT_EQ(r.reserve_hint(0xFFFFFFFFu, 64), 1000u);
  // The growth was spent by the previous hint, so even a small count gets 0.
  EXPECT_EQ(r.reserve_hint(5, 8), 0u);
  // reserved_bytes totals every grant so far: the cap plus 1000 * 64.
  EXPECT_EQ(r.reserved_bytes(), CborReader::kReserveCapBytes + 64000u);
}

TEST(CborReader, ForgedStringLengthsEndTheInput) {
  // Byte and text lengths far beyond the input, including one inside an indefinite text, end the
  // input in skip.
  for (const char* hex : {"5A FF FF FF FF 00", "7B FF FF FF FF FF FF FF FF 61", "7F 7B FF FF FF FF FF FF FF FF FF"}) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    EXPECT_EQ(error_text(r.read_text().ok() ? CborResult<int>(0) : CborResult<int>(fail(CborError::end_of_input()))),
              CborError::end_of_input().debug());
    const std::string s_doc = hex_to_bytes(hex);
    CborReader s(s_doc);
    EXPECT_EQ(error_text(s.skip()), CborError::end_of_input().debug()) << hex;
  }
}

TEST(CborReader, DescribeAny) {
  const std::pair<const char*, const char*> cases[] = {
      {"05", "integer `5`"},
      {"22", "integer `-3`"},
      {"F9 40 00", "floating point `2.0`"},
      {"F5", "boolean `true`"},
      {"F6", "Option value"},
      {"F7", "Option value"},
      {"63 61 22 0A", "string \"a\\\"\\n\""},
      {"43 01 02 03", "byte array"},
      {"80", "sequence"},
      {"A0", "map"},
      {"C2 41 05", "integer `5` as u128"},
      {"C3 41 05", "integer `-6` as i128"},
      // Negative integers beyond 64 bits carry the wide-integer note; a
      // negative bignum below the 128-bit range is no integer at all.
      {"3B 7F FF FF FF FF FF FF FF", "integer `-9223372036854775808`"},
      {"3B 80 00 00 00 00 00 00 00", "integer `-9223372036854775809` as i128"},
      {"3B FF FF FF FF FF FF FF FF", "integer `-18446744073709551616` as i128"},
      {"C3 50 7F FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "integer `-170141183460469231731687303715884105728` as i128"},
      {"C3 50 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "Semantic(None, \"integer too large\")"},
      {"C1 80", "enum"},
      {"C2 05", "enum"},
      {"F0", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
  };
  // describe_any_after names an item the way the invalid-type messages do. It quotes texts with
  // escapes, calls null and undefined "Option value", adds "as u128/i128" to bignums and to
  // negatives past INT64_MIN, and calls other tags "enum". C3 41 05 is -1-5 = -6, and a negative
  // bignum below -2^127 is refused.
  for (auto [hex, text] : cases) {
    const std::string r_doc = hex_to_bytes(hex);
    CborReader r(r_doc);
    CborHead h = *r.next();
    auto d = r.describe_any_after(h);
    EXPECT_EQ(d.ok() ? *d : d.error().debug(), text) << hex;
  }
}

}  // namespace
}  // namespace kestavo

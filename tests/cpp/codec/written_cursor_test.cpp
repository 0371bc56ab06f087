// The cursor's takes against the reader's own: on every input, placed at
// every distance from the end of the cursor's window, either the take
// declines and consumes nothing, or it gives what the reader gives, to the
// same position; over one buffer and over sources that hand the document out
// a few bytes at a time.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_record.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "codec/written_cursor.hpp"
#include "model_codec/types_json.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/piece_source.hpp"

namespace kestavo {
namespace {

using test::bytes_to_hex;
using test::hex_to_bytes;

constexpr std::string_view kNames[] = {"Float", "Bool", "Euclidean", "a", ""};

// Items of every kind a cursor takes, in the writers' forms and others, with
// every prefix of each and each byte changed in a few ways.
std::vector<std::string> cases() {
  std::vector<std::string> items;
  for (const char* hex :
       {"F6", "F7", "00", "17", "18 05", "18 FF", "19 01 00", "1A 00 01 00 00", "1B 00 00 00 01 00 00 00 02",
        "1B FF FF FF FF FF FF FF FF", "F9 41 00", "F9 7C 00", "F9 7E 00", "F9 80 00", "FA 3F C0 00 00",
        "FA 7F 80 00 00", "FB 40 09 21 FB 54 44 2D 18", "FB 7F F8 00 00 00 00 00 01", "20", "38 63", "F4", "F5",
        "F8 16", "F8 20", "C2 41 05", "C6 61 61", "40", "41 61", "60", "61 61", "65 46 6C 6F 61 74", "64 42 6F 6F 6C",
        "69 45 75 63 6C 69 64 65 61 6E", "78 01 61", "78 05 46 6C 6F 61 74", "79 00 01 61", "7A 00 00 00 01 61",
        "7B 00 00 00 00 00 00 00 01 61", "7F 61 61 FF",
        "62 C3 A9", "62 C3 28", "77 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77",
        "80", "A0", "FF"}) {
    items.push_back(hex_to_bytes(hex));
  }
  items.push_back(std::string("\x79\x01\x2C", 3) + std::string(300, 'q'));
  std::vector<std::string> out;
  for (const std::string& item : items) {
    for (std::size_t n = 0; n <= item.size(); ++n) out.push_back(item.substr(0, n));
    for (std::size_t i = 0; i < item.size(); ++i) {
      for (const unsigned char x : {0x01, 0x80}) {
        std::string changed = item;
        changed[i] = static_cast<char>(static_cast<unsigned char>(changed[i]) ^ x);
        out.push_back(changed);
      }
    }
  }
  return out;
}

// The reader over `doc`: one buffer, or a source of `step` bytes per fill.
struct Reading {
  Reading(const std::string& doc, std::size_t step, std::size_t scratch)
      : source(doc, step == 0 ? 1 : step) {
    if (step == 0) {
      reader.emplace(std::string_view(doc), CborReader::kDefaultNestingBudget, scratch);
    } else {
      reader.emplace(source, CborReader::kDefaultNestingBudget, scratch);
    }
  }
  test::PieceSource source;
  std::optional<CborReader> reader;
};

std::string json_text(const std::optional<JsonValue>& v) {
  if (!v) return "absent";
  return to_json_text(*v);
}

// A key as the writers encode it: head, then bytes.
std::string encoded_key(std::string_view key) {
  std::string out;
  CborWriter w(out);
  w.text(key);
  return out;
}

// One take by the cursor and by the reader: what each gives (empty when it
// declines) and where it leaves the reader.
struct Take {
  std::function<std::string(WrittenCursor&)> run;
  std::function<std::string(CborReader&)> reader;
};

std::vector<std::pair<std::string, Take>> takes() {
  std::vector<std::pair<std::string, Take>> out;
  for (std::string_view key : {std::string_view("Float"), std::string_view(""),
                               std::string_view("abcdefghijklmnopqrstuvw")}) {
    out.push_back({"key " + std::string(key),
                   Take{[key](WrittenCursor& w) {
                          return w.key(encoded_key(key)) ? std::string("took") : std::string();
                        },
                        [key](CborReader& r) { return r.take_text_if(key) ? std::string("took") : std::string(); }}});
  }
  out.push_back({"text", Take{[](WrittenCursor& w) {
                                std::string_view t;
                                return w.text(t) ? "text " + std::string(t) : std::string();
                              },
                              [](CborReader& r) {
                                std::string_view t;
                                return r.take_text_in_place(t) ? "text " + std::string(t) : std::string();
                              }}});
  // The reader's side: a new cursor at the reader's place.
  out.push_back({"variant", Take{[](WrittenCursor& w) {
                                   const std::size_t i = w.variant(kNames);
                                   return i == WrittenCursor::kNoVariant ? std::string() : std::to_string(i);
                                 },
                                 [](CborReader& r) {
                                   const std::size_t i = take_written_name(r, kNames);
                                   return i == WrittenCursor::kNoVariant ? std::string() : std::to_string(i);
                                 }}});
  // The readers these two stand in for may also take what the cursor
  // declines, so the reader's side is only asked when the cursor took.
  out.push_back({"absent", Take{[](WrittenCursor& w) { return w.absent() ? std::string("absent") : std::string(); },
                                [](CborReader& r) {
                                  const CborResult<bool> a = r.read_absent();
                                  if (!a.ok()) return a.error().debug();
                                  return *a ? std::string("absent") : std::string("present");
                                }}});
  out.push_back({"number", Take{[](WrittenCursor& w) {
                                  std::optional<JsonValue> v = JsonValue("unset");
                                  return w.optional_number(v) ? json_text(v) : std::string();
                                },
                                [](CborReader& r) {
                                  const CborResult<std::optional<JsonValue>> v = OptionalJsonValueCodec::read(r);
                                  return v.ok() ? json_text(*v) : v.error().debug();
                                }}});
  return out;
}

TEST(WrittenCursor, TakesAgreeWithTheReaderAtEveryDistanceFromTheWindowsEnd) {
  const std::vector<std::string> docs = cases();
  const auto all_takes = takes();
  // Pads of uint zeros that put the item's start at and just before the
  // end of the cursor's first window; sources of one byte and small scratch
  // areas at the start only.
  struct Setting {
    std::size_t pad;
    std::size_t step;
    std::size_t scratch;
  };
  std::vector<Setting> settings = {{0, 0, 4096}, {0, 1, 4096}, {0, 0, 4}, {1, 7, 4096}};
  for (std::size_t back : {0, 1, 3, 9}) {
    for (std::size_t step : {0, 64}) settings.push_back({WrittenCursor::kView - back, step, 4096});
  }
  for (const auto& named : all_takes) {
    const std::string& name = named.first;
    const Take& take = named.second;
    const bool reader_may_take_more = name == "absent" || name == "number";
    for (const std::string& item : docs) {
      for (const Setting& s : settings) {
        const std::size_t pad = s.pad;
        const std::string doc = std::string(pad, '\0') + item;
        // Built only for a failure's message.
        const auto label = [&] {
          return name + " " + bytes_to_hex(item) + " pad " + std::to_string(pad) + " step " + std::to_string(s.step) +
                 " scratch " + std::to_string(s.scratch);
        };
        Reading fast(doc, s.step, s.scratch);
        WrittenCursor w(*fast.reader);
        ASSERT_GE(w.view(pad).size(), pad) << label();
        w.advance(pad);
        const std::string got = take.run(w);
        w.finish();
        Reading ordinary(doc, s.step, s.scratch);
        ASSERT_EQ(ordinary.reader->bytes_ahead(pad).size(), pad) << label();
        ordinary.reader->skip_ahead(pad);
        if (got.empty()) {
          EXPECT_EQ(fast.reader->position(), pad) << label();
          if (!reader_may_take_more) {
            EXPECT_EQ(take.reader(*ordinary.reader), "") << label();
            EXPECT_EQ(ordinary.reader->position(), pad) << label();
          }
          continue;
        }
        EXPECT_EQ(take.reader(*ordinary.reader), got) << label();
        EXPECT_EQ(fast.reader->position(), ordinary.reader->position()) << label();
        EXPECT_EQ(fast.reader->budget_left(), ordinary.reader->budget_left()) << label();
      }
    }
  }
}

// A take's nesting levels count against the reader's budget as the general
// reader's would, and reach the reader only where the cursor hands it over
// (a sync, the end of the take); a declined take leaves the budget whole.
TEST(WrittenCursor, LevelsReachTheReaderWhereTheCursorHandsItOver) {
  // [[0]]: a level for each array.
  const std::string doc = hex_to_bytes("81 81 00");
  struct Case {
    std::string steps;       // e: head and enter, l: leave, s: sync, u: the uint
    bool finish;             // finish, else abandon
    std::uint32_t budget;    // the reader's budget
    std::string entered;     // per e: whether it entered (1) or the budget refused it (0)
    std::uint32_t at_sync;   // the reader's budget seen at the last sync
    std::uint32_t after;     // the reader's budget after the end
    std::uint64_t position;  // the reader's place after the end
  };
  const Case cases[] = {
      {"eeull", true, 8, "11", 0, 8, 3},
      {"eeull", false, 8, "11", 0, 8, 0},
      {"esell", true, 8, "11", 7, 8, 2},  // sync after the first level: the reader holds it
      {"eesll", true, 8, "11", 6, 8, 2},
      {"eesl", false, 8, "11", 6, 8, 0},  // abandoned after a sync: the mark restores the budget
      {"ee", false, 1, "10", 0, 1, 0},    // the second level is past the budget
      {"ese", false, 1, "10", 0, 1, 0},   // also once the reader holds the first
  };
  for (const Case& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(c.steps + (c.finish ? " finish" : " abandon") + (streamed ? " streamed" : ""));
      test::PieceSource feed(doc, 1);
      std::optional<CborReader> r;
      if (!streamed) {
        r.emplace(std::string_view(doc), c.budget);
      } else {
        r.emplace(feed, c.budget);
      }
      WrittenCursor w(*r);
      std::string entered;
      std::uint32_t at_sync = 0;
      for (const char op : c.steps) {
        std::uint64_t n = 0;
        if (op == 'e') {
          ASSERT_TRUE(w.head(4, n));
          entered += w.enter() ? '1' : '0';
        } else if (op == 'l') {
          w.leave();
        } else if (op == 's') {
          at_sync = w.sync().budget_left();
        } else {
          ASSERT_TRUE(w.uint(n));
        }
      }
      EXPECT_EQ(entered, c.entered);
      EXPECT_EQ(at_sync, c.at_sync);
      if (c.finish) {
        w.finish();
      } else {
        w.abandon();
      }
      EXPECT_EQ(r->budget_left(), c.after);
      EXPECT_EQ(r->position(), c.position);
    }
  }
}

// The forms the writers give are taken from the window itself.
TEST(WrittenCursor, WrittenFormsAreTaken) {
  const std::string doc = hex_to_bytes(
      "65 46 6C 6F 61 74  64 42 6F 6F 6C  69 45 75 63 6C 69 64 65 61 6E  F6 F7 F9 41 00 07 FB 40 09 21 FB 54 44 2D 18");
  CborReader r(doc);
  WrittenCursor w(r);
  EXPECT_TRUE(w.key(encoded_key("Float")));
  std::string_view t;
  ASSERT_TRUE(w.text(t));
  EXPECT_EQ(t, "Bool");
  EXPECT_EQ(w.variant(kNames), 2u);
  EXPECT_TRUE(w.absent());
  std::optional<JsonValue> v;
  ASSERT_TRUE(w.optional_number(v));
  EXPECT_FALSE(v.has_value());
  ASSERT_TRUE(w.optional_number(v));
  EXPECT_EQ(v, JsonValue(2.5));
  ASSERT_TRUE(w.optional_number(v));
  EXPECT_EQ(v, JsonValue(std::uint64_t{7}));
  ASSERT_TRUE(w.optional_number(v));
  EXPECT_EQ(v, JsonValue(3.141592653589793));
  EXPECT_EQ(r.position(), 0u);  // nothing handed over yet
  w.finish();
  EXPECT_EQ(r.position(), doc.size());
}

}  // namespace
}  // namespace kestavo

#pragma once
// The codecs of JSON arrays and objects of values, each value through an
// element codec: arrays in list order, objects in the map's key order. An
// object read keeps a repeated key's later value; keys of a written object
// ascend, so reading one back inserts at the end, and the map keeps no room
// it grew ahead.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"

namespace kestavo {

// A list as a JSON array, each value through Elem.
template <class T, class Elem>
struct JsonArrayCodec {
  static constexpr std::string_view written_kind = "list";
  static void write(JsonWriter& w, const std::vector<T>& list) {
    w.begin_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) w.comma();
      Elem::write(w, list[i]);
    }
    w.end_array();
  }
  static JsonResult<std::vector<T>> read(JsonReader& r) {
    std::vector<T> list;
    KS_TRY_VOID(r.read_seq("a sequence", [&](JsonReader& in) -> JsonResult<void> {
      list.push_back(KS_TRY(Elem::read(in)));
      return Ok{};
    }));
    return list;
  }
};

// A map as a JSON object, each value through Elem.
template <class Map, class Elem>
struct JsonObjectCodec {
  static constexpr std::string_view written_kind = "map";
  static void write(JsonWriter& w, const Map& map) {
    w.begin_object();
    bool first = true;
    for (const auto& [key, value] : map) {
      w.key(key, first);
      first = false;
      Elem::write(w, value);
    }
    w.end_object();
  }
  static JsonResult<Map> read(JsonReader& r) {
    Map map;
    KS_TRY_VOID(r.read_map("a map", [&](std::string key, JsonReader& in) -> JsonResult<void> {
      map.insert_or_assign(std::move(key), KS_TRY(Elem::read(in)));
      return Ok{};
    }));
    map.shrink_to_fit();
    return map;
  }
};

}  // namespace kestavo

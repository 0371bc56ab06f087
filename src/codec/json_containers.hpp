#pragma once
// JSON arrays and objects of values, each value by a function of the
// caller's: arrays in list order, objects in the map's key order. An object
// read keeps a repeated key's later value; keys of a written object ascend,
// so reading one back inserts at the end, and the map keeps no room it grew
// ahead.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"

namespace kestavo {

template <class List, class WriteValue>
void write_json_array(JsonWriter& w, const List& list, WriteValue&& write_value) {
  w.begin_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) w.comma();
    write_value(w, list[i]);
  }
  w.end_array();
}

template <class T, class ReadValue>
JsonResult<std::vector<T>> read_json_array(JsonReader& r, ReadValue&& read_value) {
  std::vector<T> list;
  KS_TRY_VOID(r.read_seq("a sequence", [&](JsonReader& in) -> JsonResult<void> {
    list.push_back(KS_TRY(read_value(in)));
    return Ok{};
  }));
  return list;
}

template <class Map, class WriteValue>
void write_json_object(JsonWriter& w, const Map& map, WriteValue&& write_value) {
  w.begin_object();
  bool first = true;
  for (const auto& [key, value] : map) {
    w.key(key, first);
    first = false;
    write_value(w, value);
  }
  w.end_object();
}

template <class Map, class ReadValue>
JsonResult<Map> read_json_object(JsonReader& r, ReadValue&& read_value) {
  Map map;
  KS_TRY_VOID(r.read_map("a map", [&](std::string key, JsonReader& in) -> JsonResult<void> {
    map.insert_or_assign(std::move(key), KS_TRY(read_value(in)));
    return Ok{};
  }));
  map.shrink_to_fit();
  return map;
}

// The codecs of a list as a JSON array and of a map as a JSON object, each
// value through Elem.
template <class T, class Elem>
struct JsonArrayCodec {
  static void write(JsonWriter& w, const std::vector<T>& list) {
    write_json_array(w, list, [](JsonWriter& ww, const T& v) { Elem::write(ww, v); });
  }
  static JsonResult<std::vector<T>> read(JsonReader& r) {
    return read_json_array<T>(r, [](JsonReader& in) { return Elem::read(in); });
  }
};

template <class Map, class Elem>
struct JsonObjectCodec {
  static void write(JsonWriter& w, const Map& map) {
    write_json_object(w, map, [](JsonWriter& ww, const auto& v) { Elem::write(ww, v); });
  }
  static JsonResult<Map> read(JsonReader& r) {
    return read_json_object<Map>(r, [](JsonReader& in) { return Elem::read(in); });
  }
};

}  // namespace kestavo

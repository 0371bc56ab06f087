#pragma once
// Equality tests that keep up with a record's field list: each edit changes
// one field and must make the record unequal to the unchanged one, and the
// edits, labelled by field name, must reach every field of the list, so a
// field added to the list fails here until an edit shows it is compared.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/record.hpp"

namespace kestavo::test {

// An edit's label is a field's name, or the name and a word on what it
// changes ("subsystems key").
inline bool labels_field(std::string_view label, std::string_view field) {
  return label == field || (label.size() > field.size() && label.substr(0, field.size()) == field &&
                            label[field.size()] == ' ');
}

template <class T>
void expect_each_field_compared(const T& base, const std::vector<std::pair<const char*, std::function<void(T&)>>>& edits) {
  const T copy = base;
  EXPECT_TRUE(copy == base);
  for (const auto& edit : edits) {
    T changed = base;
    edit.second(changed);
    EXPECT_FALSE(changed == base) << edit.first;
    // Both ways round: a hand-written equality (SystemIr's walk, a map's)
    // may look only at what its left side holds.
    EXPECT_FALSE(base == changed) << edit.first;
  }
  for (const FieldSpec& f : RecordLayout<T>::specs) {
    bool edited = false;
    for (const auto& edit : edits) edited = edited || labels_field(edit.first, f.name);
    EXPECT_TRUE(edited) << "no edit changes field " << f.name;
  }
  for (const auto& edit : edits) {
    bool known = false;
    for (const FieldSpec& f : RecordLayout<T>::specs) known = known || labels_field(edit.first, f.name);
    EXPECT_TRUE(known) << "an edit names no field: " << edit.first;
  }
}

}  // namespace kestavo::test

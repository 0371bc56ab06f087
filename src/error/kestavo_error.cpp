/*
 * Turns an error's kind and stored fields into its name, code, message, help and debug text,
 * driven by one table row per variant expanded from the KESTAVO_ERROR_VARIANTS list. Each row
 * holds the variant's message and help templates and its field names; an error's field values are
 * matched to those names by position. Static assertions check that every template placeholder
 * names a field of its row. At run time fill copies a template and replaces each "{name}" with
 * that field's text form.
 */
#include "error/kestavo_error.hpp"

#include <charconv>
#include <iterator>
#include <span>

#include "support/text.hpp"

namespace kestavo {
namespace {

// The fields span lists the variant's field names in the same order as the values in an error's
// fields_.
struct VariantRow {
  std::string_view name;
  std::string_view message;
  std::string_view code;
  std::string_view help;
  std::span<const std::string_view> fields;
};

// Stringizes only the name of each (type, name) pair, giving one kFields array of names per
// variant.
#define KS_ERR_FIELD_NAME(type, name) #name
#define KS_ERR_FIELD_NAMES(variant, message, code, help, ...) \
  constexpr std::string_view kFields##variant[] = {KS_ERR_MAP(KS_ERR_FIELD_NAME, __VA_ARGS__)};
KESTAVO_ERROR_VARIANTS(KS_ERR_FIELD_NAMES)
#undef KS_ERR_FIELD_NAMES
#undef KS_ERR_FIELD_NAME

#define KS_ERR_ROW(variant, message_, code_, help_, ...) \
  VariantRow{.name = #variant, .message = message_, .code = code_, .help = help_, .fields = kFields##variant},
constexpr VariantRow kRows[] = {KESTAVO_ERROR_VARIANTS(KS_ERR_ROW)};
#undef KS_ERR_ROW

// row_of indexes this table by the kind's numeric value, so its size must match the variant count.
static_assert(std::size(kRows) == kKestavoErrorVariantCount);

constexpr bool names_field(std::string_view name, std::span<const std::string_view> fields) {
  for (std::string_view f : fields)
    if (f == name) return true;
  return false;
}

// Every "{...}" must name a field of its row, and braces must pair up.
constexpr bool template_is_valid(std::string_view tmpl, std::span<const std::string_view> fields) {
  // Examples: "{a} b" with field a passes; "a}" fails on a stray close; "{a" fails with no close;
  // "{{a}" fails because the name "{a" holds a brace.
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '}') return false;
    if (tmpl[i] != '{') {
      ++i;
      continue;
    }
    std::size_t close = tmpl.find('}', i);
    if (close == std::string_view::npos) return false;
    std::string_view name = tmpl.substr(i + 1, close - i - 1);
    if (name.find('{') != std::string_view::npos || !names_field(name, fields)) return false;
    i = close + 1;
  }
  return true;
}

constexpr bool all_templates_are_valid() {
  for (const VariantRow& v : kRows)
    if (!template_is_valid(v.message, v.fields) || !template_is_valid(v.help, v.fields)) return false;
  return true;
}
static_assert(all_templates_are_valid(), "a template names a field its variant does not have");

// No bounds check here; the static assertion on the table size is what keeps the index in range.
const VariantRow& row_of(KestavoError::Kind kind) { return kRows[static_cast<std::size_t>(kind)]; }

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void append_decimal(std::string& out, std::uint64_t n) {
  // A std::uint64_t has at most 20 decimal digits, so the buffer always fits and the error code
  // can be ignored.
  char buf[20];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, end);
}

void append_text_form(std::string& out, const KestavoError::Field& value) {
  // Each alternative of Field has its own lambda in the overload set, so the visit covers all of
  // them.
  std::visit(Overload{
                 [&](const std::string& s) { out += s; },
                 [&](const SystemId& id) { out += id.debug(); },
                 [&](const BlockId& id) { out += id.debug(); },
                 [&](const PortId& id) { out += id.debug(); },
                 [&](const Dimension& d) { out += d.to_string(); },
                 [&](DType t) { out += to_string(t); },
                 [&](std::uint64_t n) { append_decimal(out, n); },
             },
             value);
}

}  // namespace

std::string_view KestavoError::variant_name() const { return row_of(kind_).name; }

std::string_view KestavoError::code() const { return row_of(kind_).code; }

std::string KestavoError::message() const { return fill(row_of(kind_).message); }

std::string KestavoError::help() const { return fill(row_of(kind_).help); }

const KestavoError::Field* KestavoError::field(std::string_view name) const {
  const auto& names = row_of(kind_).fields;
  // Matches by position and stops at the shorter list, so an error holding fewer values than names
  // yields null for the missing ones.
  for (std::size_t i = 0; i < names.size() && i < fields_.size(); ++i)
    if (names[i] == name) return &fields_[i];
  return nullptr;
}

const std::string* KestavoError::text_field(std::string_view name) const {
  const Field* f = field(name);
  return f ? std::get_if<std::string>(f) : nullptr;
}

// Example: template "x {a} y" with a = 3 gives "x 3 y"; text outside braces is copied unchanged.
std::string KestavoError::fill(std::string_view tmpl) const {
  std::string out;
  out.reserve(tmpl.size() + 32);
  std::size_t i = 0;
  for (;;) {
    std::size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(i));
      return out;
    }
    out.append(tmpl.substr(i, open - i));
    std::size_t close = tmpl.find('}', open);
    // Templates are checked at compile time, so a placeholder always closes
    // and names a field; a moved-from error simply prints nothing for it.
    if (const Field* f = field(tmpl.substr(open + 1, close - open - 1))) append_text_form(out, *f);
    i = close + 1;
  }
}

std::string KestavoError::debug() const {
  const VariantRow& row = row_of(kind_);
  std::string out(row.name);
  out += " {";
  // Gives "Name { a: 1, b: 2 }", or "Name { }" with no fields; string fields go through
  // append_debug_quoted instead.
  for (std::size_t i = 0; i < row.fields.size() && i < fields_.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += row.fields[i];
    out += ": ";
    if (const auto* s = std::get_if<std::string>(&fields_[i]))
      append_debug_quoted(out, *s);
    else
      append_text_form(out, fields_[i]);
  }
  out += " }";
  return out;
}

PythonExceptionClass python_exception_class(KestavoError::Kind kind) {
  // Only these two kinds get their own exception class; every other kind falls back to ValueError.
  switch (kind) {
    case KestavoError::Kind::TypeConversionError: return PythonExceptionClass::TypeError;
    case KestavoError::Kind::SignalNotFound: return PythonExceptionClass::KeyError;
    default: return PythonExceptionClass::ValueError;
  }
}

}  // namespace kestavo

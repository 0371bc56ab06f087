/*
 * Binds the fastcall arguments of a Python callable to one slot per declared parameter and raises
 * TypeError in the interpreter's wording on a mismatch. Positional arguments fill the first slots,
 * and each keyword name is matched against all names. Only after that are the required positional
 * slots checked, then the required keyword-only slots. The slots borrow references from the
 * caller's argument array.
 */
#include "python/args.hpp"

#include <string>

#include "python/errors.hpp"

namespace kestavo::py {

namespace {

// Messages start with the function text followed by "()", for example "get_op_spec()".
std::string prefix(const SignatureView& sig) {
  std::string s(sig.function);
  s += "()";
  return s;
}

// 'a', 'a' and 'b', 'a', 'b', and 'c' — as the interpreter lists them.
void append_name_list(std::string& msg, const std::string_view* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      if (count > 2) msg += ',';
      // Three names give "'a', 'b', and 'c'", while two give "'a' and 'b'" with no comma.
      msg += (i == count - 1) ? " and " : " ";
    }
    msg += '\'';
    msg.append(names[i]);
    msg += '\'';
  }
}

// Always returns false, so callers can return its result directly once the TypeError is set.
bool missing(const SignatureView& sig, const std::string_view* names, std::size_t count, const char* what) {
  std::string msg = prefix(sig);
  msg += " missing " + std::to_string(count) + " required " + what + " argument";
  if (count != 1) msg += 's';
  msg += ": ";
  append_name_list(msg, names, count);
  raise_type_error(msg);
  return false;
}

}  // namespace

bool bind_arguments(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs_in, PyObject* kwnames,
                    PyObject** out) {
  const std::size_t total = sig.names.size();
  const std::string_view* names = sig.names.data();
  const auto nargs = static_cast<std::size_t>(nargs_in);
  // Slots start null, so a null slot later means the argument was not given.
  for (std::size_t i = 0; i < total; ++i) out[i] = nullptr;

  if (nargs > sig.positional) {
    std::string msg = prefix(sig) + " takes ";
    // When every positional parameter is required the text reads "takes 2 positional arguments",
    // otherwise "takes from 1 to 3 positional arguments".
    if (sig.required_positional == sig.positional) {
      msg += std::to_string(sig.positional);
    } else {
      msg += "from " + std::to_string(sig.required_positional) + " to " + std::to_string(sig.positional);
    }
    msg += " positional arguments but " + std::to_string(nargs) + " were given";
    raise_type_error(msg);
    return false;
  }
  for (std::size_t i = 0; i < nargs; ++i) out[i] = args[i];

  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GetItem(kwnames, k);
      Py_ssize_t len = 0;
      const char* utf8 = key ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
      // A failed conversion leaves the interpreter's own error set and returns false without
      // raising a TypeError.
      if (!utf8) return false;
      const std::string_view kw(utf8, static_cast<std::size_t>(len));
      std::size_t slot = total;
      // The search covers all names, so a keyword may also name a positional-or-keyword parameter.
      for (std::size_t i = 0; i < total; ++i) {
        if (names[i] == kw) {
          slot = i;
          break;
        }
      }
      if (slot == total) {
        raise_type_error(prefix(sig) + " got an unexpected keyword argument '" + std::string(kw) + "'");
        return false;
      }
      // A slot already filled, by position or by an earlier keyword, means the value was given
      // twice.
      if (out[slot]) {
        raise_type_error(prefix(sig) + " got multiple values for argument '" + std::string(kw) + "'");
        return false;
      }
      // Keyword values follow the positional ones in args, so the value of keyword k sits at index
      // nargs + k.
      out[slot] = args[nargs + static_cast<std::size_t>(k)];
    }
  }

  // Sixteen matches the static_assert bound on Signature, so at most that many missing names are
  // collected.
  std::string_view absent[16];
  std::size_t count = 0;
  for (std::size_t i = 0; i < sig.required_positional && count < 16; ++i) {
    if (!out[i]) absent[count++] = names[i];
  }
  // Missing positional arguments are reported before keyword-only ones, and only that first group
  // appears in the message.
  if (count) return missing(sig, absent, count, "positional");
  // Keyword-only parameters begin at index positional, and the required ones are the first
  // required_keyword of them.
  for (std::size_t i = sig.positional; i < sig.positional + sig.required_keyword && count < 16; ++i) {
    if (!out[i]) absent[count++] = names[i];
  }
  if (count) return missing(sig, absent, count, "keyword");
  return true;
}

// Anything that is not a str gets the cast error naming arg; on success the view borrows the
// object's UTF-8 buffer.
bool extract_str(std::string_view arg, PyObject* obj, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cast_error(arg, obj, "str");
    return false;
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
  if (!utf8) return false;
  out = std::string_view(utf8, static_cast<std::size_t>(len));
  return true;
}

}  // namespace kestavo::py

#pragma once
// Borrow cells: the flag that guards a native record reachable from Python
// against a second call using it while one is running (Python code that a
// call runs may call back into the same object).
//
// A call takes the record shared (reading) or exclusive (writing) through a
// guard, which gives the record back on every way out of the call. A refusal
// raises RuntimeError "Already borrowed" when exclusive use was wanted and
// "Already mutably borrowed" when shared use was wanted.
//
// Records that nothing can change after they are made need no flag.

#include "python/py.hpp"

namespace kestavo::py {

class BorrowFlag {
 private:
  friend class SharedBorrow;
  friend class ExclusiveBorrow;
  int state_ = 0;  // 0 free, n > 0 shared by n calls, -1 exclusive
};

// Raises the refusal; always returns false.
bool refuse_exclusive_borrow();  // "Already borrowed"
bool refuse_shared_borrow();     // "Already mutably borrowed"

class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) : flag_(flag) {
    if (flag_.state_ < 0) {
      refuse_shared_borrow();
      return;
    }
    ++flag_.state_;
    held_ = true;
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() {
    if (held_) --flag_.state_;
  }
  // False when refused, with RuntimeError set.
  explicit operator bool() const { return held_; }

 private:
  BorrowFlag& flag_;
  bool held_ = false;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) {
    if (flag_.state_ != 0) {
      refuse_exclusive_borrow();
      return;
    }
    flag_.state_ = -1;
    held_ = true;
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (held_) flag_.state_ = 0;
  }
  explicit operator bool() const { return held_; }

 private:
  BorrowFlag& flag_;
  bool held_ = false;
};

// A record with its flag, as held by a Python object.
template <class T>
struct BorrowCell {
  BorrowFlag flag;
  T value;
};

}  // namespace kestavo::py

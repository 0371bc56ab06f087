"""Loads the native core and shows what it offers so far."""

import kestavo_core._core as core

print(f"kestavo_core._core loaded from {core.__file__}")
print(f"exports: {', '.join(core.__all__) or '(none yet)'}")

"""Native core of the kestavo modelling package."""

from . import _core

__all__ = ["_core"]

import kestavo_core
import kestavo_core._core as core


def test_module_is_the_package_extension():
    assert core.__name__ == "kestavo_core._core"
    assert kestavo_core._core is core
    assert core.__doc__


def test_all_lists_exactly_the_bound_names():
    assert isinstance(core.__all__, list)
    assert len(core.__all__) == len(set(core.__all__))
    for name in core.__all__:
        assert hasattr(core, name), name


def test_built_for_the_stable_abi():
    # One build serves every interpreter from 3.11 on.
    assert core.__file__.endswith(".abi3.so")


def test_every_bound_name_is_a_module_class_or_function():
    for name in core.__all__:
        obj = getattr(core, name)
        if isinstance(obj, type):
            assert obj.__module__ == "builtins", name
            assert obj.__qualname__ == name
        else:
            assert obj.__module__ == "kestavo_core._core", name
            assert obj.__name__ == name
            assert obj.__self__ is core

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

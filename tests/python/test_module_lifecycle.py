"""The module is made once per process and belongs to the interpreter that
first imported it. Each case runs in a fresh interpreter process."""

import subprocess
import sys
import textwrap

import pytest

REFUSAL = (
    "kestavo_core._core belongs to the interpreter that first imported it; "
    "it cannot be imported in another interpreter"
)


def run_python(code):
    result = subprocess.run(
        [sys.executable, "-X", "dev", "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return result.stdout


@pytest.mark.parametrize(
    "forget",
    [
        ["kestavo_core._core"],
        ["kestavo_core._core", "kestavo_core"],
    ],
)
def test_a_repeated_import_returns_the_same_module(forget):
    out = run_python(
        f"""
        import importlib, sys
        import kestavo_core._core as first
        spec = first.get_op_spec("pow")
        names = list(first.__all__)
        for name in {forget!r}:
            del sys.modules[name]
        second = importlib.import_module("kestavo_core._core")
        assert second is first
        assert second.PyOpSpec is first.PyOpSpec
        assert isinstance(spec, second.PyOpSpec)
        assert type(second.get_op_spec("add")) is type(spec)
        assert second.__all__ == names, second.__all__
        assert second.__all__ is first.__all__
        print("ok")
        """
    )
    assert out == "ok\n"


def test_a_sub_interpreter_import_is_refused_and_the_main_module_is_kept():
    out = run_python(
        f"""
        import importlib, sys
        import _xxsubinterpreters as interpreters
        import kestavo_core._core as core
        cls = core.PyOpSpec
        spec = core.get_op_spec("add")
        names = list(core.__all__)
        sub = interpreters.create()
        for code in ("import kestavo_core._core", "import kestavo_core"):
            try:
                interpreters.run_string(sub, code)
            except interpreters.RunFailedError as error:
                assert str(error) == "<class 'ImportError'>: " + {REFUSAL!r}, str(error)
            else:
                raise AssertionError("the sub-interpreter imported the module")
        interpreters.destroy(sub)
        assert core.PyOpSpec is cls
        assert type(core.get_op_spec("max")) is cls
        assert isinstance(spec, cls)
        assert core.__all__ == names
        del sys.modules["kestavo_core._core"]
        assert importlib.import_module("kestavo_core._core") is core
        print("ok")
        """
    )
    assert out == "ok\n"


def test_the_first_importing_interpreter_owns_the_module():
    out = run_python(
        f"""
        import _xxsubinterpreters as interpreters
        sub = interpreters.create()
        interpreters.run_string(
            sub,
            "import kestavo_core._core as core\\n"
            "assert core.get_op_spec('pow').backend_name == 'power'\\n",
        )
        try:
            import kestavo_core._core
        except ImportError as error:
            assert type(error) is ImportError
            assert str(error) == {REFUSAL!r}, str(error)
        else:
            raise AssertionError("the main interpreter imported the module")
        other = interpreters.create()
        try:
            interpreters.run_string(other, "import kestavo_core._core")
        except interpreters.RunFailedError as error:
            assert str(error) == "<class 'ImportError'>: " + {REFUSAL!r}, str(error)
        else:
            raise AssertionError("a second sub-interpreter imported the module")
        interpreters.run_string(sub, "import kestavo_core._core as core\\nassert core.get_op_spec('add')\\n")
        print("ok")
        """
    )
    assert out == "ok\n"


def test_a_failing_import_of_logging_fails_the_import():
    out = run_python(
        """
        import sys
        sys.modules["logging"] = None
        try:
            import kestavo_core._core
        except ImportError as error:
            assert str(error) == "import of logging halted; None in sys.modules", str(error)
        else:
            raise AssertionError("the module imported without logging")
        assert "kestavo_core._core" not in sys.modules
        del sys.modules["logging"]
        sys.modules.pop("kestavo_core", None)
        import kestavo_core._core as core
        assert core.__all__[-1] == "raise_missing_output_error"
        b = core.PyIrBuilder()
        b.begin_system("top")
        assert core._get_current_builder() is b
        print("ok")
        """
    )
    assert out == "ok\n"

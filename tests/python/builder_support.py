"""Shared helpers of the builder tests: the report text of an error, and
whether a builder is marked failed."""

RED = "\x1b[31m"
CYAN = "\x1b[36m"
RESET = "\x1b[0m"

BUILDER_HELP = "This is an internal builder error. Check the builder scope and state before calling this method."


def report(code, message, help_text):
    return f"{RED}{code}{RESET}\n\n  {RED}\u00d7{RESET} {message}\n{CYAN}  help: {RESET}{help_text}"


def builder_report(message):
    return report("kestavo::ffi::builder_error", f"Builder error: {message}", BUILDER_HELP)


def message_of(error):
    """The message line of a raised report."""
    text = error.args[0]
    start = text.index("\u00d7" + RESET + " ") + 2 + len(RESET)
    return text[start : text.index("\n", start)]


def failed(b):
    """Whether the builder is marked failed (finalize tests the flag first)."""
    try:
        b.finalize()
    except ValueError as e:
        return message_of(e) == "Builder error: system construction failed; its IR cannot be finalized."
    return False

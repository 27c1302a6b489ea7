"""The exceptions of locmex."""


class Error(Exception):
    """An error a module raised, as MATLAB would report it.

    ``identifier`` is the module's error identifier ("pixbin:WrongPrecision"; empty for
    the modules whose errors carry a message only) and ``message`` its text exactly,
    trailing newline included.
    """

    def __init__(self, identifier, message):
        super().__init__(identifier, message)
        self.identifier = identifier
        self.message = message

    def __str__(self):
        text = self.message[:-1] if self.message.endswith("\n") else self.message
        return f"{self.identifier}: {text}" if self.identifier else text


class ArgumentTypeError(TypeError):
    """An argument of a type the function does not take."""


class ArgumentValueError(ValueError):
    """An argument whose value, shape or size the function does not take."""


class ModuleInputError(Error, ValueError):
    """A module's error about its input, raised by the functions of locmex (not by
    locmex.raw, which raises Error): the module's identifier and message."""

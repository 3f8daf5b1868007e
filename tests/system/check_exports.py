"""Fails unless the shared library exports exactly what the public headers mark QUORIN_API."""

import pathlib
import re
import subprocess
import sys

MARK = "QUORIN_EXPORTED"


def run(*command, stdin=None):
    return subprocess.run(command, input=stdin, check=True, text=True, stdout=subprocess.PIPE).stdout


def declared(compiler, include):
    """The marked functions and variables, with their namespace, and the marked classes."""
    headers = sorted(pathlib.Path(include, "quorin").iterdir())
    source = "".join(f"#include <quorin/{header.name}>\n" for header in headers)
    text = run(compiler, "-std=c++20", "-xc++", "-E", "-P", f"-DQUORIN_API={MARK}", f"-I{include}",
               "-", stdin=source)

    names, classes, scopes = set(), set(), []
    tokens = (rf"namespace\s+(?P<namespace>\w+)\s*\{{|(?P<open>\{{)|(?P<close>\}})"
              rf"|(?:class|struct)\s+{MARK}\s+(?P<cls>\w+)|{MARK}[^;(=]*?(?P<name>\w+)\s*[;(=]"
              r"""|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])'""")
    for token in re.finditer(tokens, text):
        prefix = "".join(f"{scope}::" for scope in scopes if scope)
        if token["namespace"] or token["open"]:
            scopes.append(token["namespace"])
        elif token["close"]:
            scopes.pop()
        elif token["cls"]:
            classes.add(prefix + token["cls"])
        elif token["name"]:
            names.add(prefix + token["name"])
    return names, classes


def exported(nm, library):
    """The exported names, without parameters, and without the words before a class's tables."""
    lines = run(nm, "--dynamic", "--defined-only", "--demangle", library).splitlines()
    symbols = (line.split(maxsplit=2)[2] for line in lines)
    return {re.sub(r"^[a-zA-Z ]+ for |\[abi:\w+\]|\(.*", "", symbol) for symbol in symbols}


def main(compiler, nm, include, library):
    names, classes = declared(compiler, include)
    names.add("main")  # the command-line driver, which a header could not declare for a host
    found = exported(nm, library)
    owners = {symbol: symbol if symbol in classes else symbol.rpartition("::")[0] for symbol in found}

    missing = (names - found) | (classes - set(owners.values()))
    stray = {symbol for symbol in found - names if owners[symbol] not in classes}
    for name in sorted(missing):
        print("declared but not exported:", name)
    for name in sorted(stray):
        print("exported but not declared:", name)
    print(f"{len(names)} names and {len(classes)} classes declared")
    return 1 if missing or stray or not names else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

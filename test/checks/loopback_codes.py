#!/usr/bin/env python3
"""The Java constants of the loopback's codes against codes.h, both ways: every code of the header
(enumerators and constexpr values, kSomeName, ints given as a number or an integer expression, texts as a
literal) is a constant SOME_NAME of the compiled class with the same value, as javap shows it, and the class has
no constant the header lacks. Each document given that states the longest identity ("1 to N", "longer than N",
"N-byte identities") states kIdentityMax, and each states it at least once.
    loopback_codes.py <codes.h> <javap> <class path> <class name> [<document>...]
"""
import ast
import operator
import re
import subprocess
import sys

OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul, ast.LShift: operator.lshift,
             ast.RShift: operator.rshift, ast.BitOr: operator.or_, ast.USub: operator.neg}


def integer(expression):
    """The value of an integer expression of the header (8 << 20, -10), which the class holds as a number."""
    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.BinOp) and type(node.op) in OPERATORS:
            return OPERATORS[type(node.op)](value(node.left), value(node.right))
        if isinstance(node, ast.UnaryOp) and type(node.op) in OPERATORS:
            return OPERATORS[type(node.op)](value(node.operand))
        raise ValueError(f"not an integer expression: {expression}")
    return value(ast.parse(expression.strip(), mode="eval").body)


IDENTITY_LIMIT = re.compile(r"identit[a-z]*\b[^.|;]*?\b(?:1 to|longer than)\s+(\d+)\b|(\d+)-byte identit")


def identity_limit_in(documents, limit):
    """What is wrong with the longest identity as the documents state it."""
    problems = []
    for document in documents:
        stated = [m.group(1) or m.group(2) for m in IDENTITY_LIMIT.finditer(open(document, encoding="utf-8").read())]
        if not stated:
            problems.append(f"{document} no longer states the longest identity (kIdentityMax, {limit} bytes)")
        problems += [f"{document} gives the longest identity as {n} bytes, codes.h's kIdentityMax is {limit}"
                     for n in stated if n != limit]
    return problems


def main():
    header_file, javap, classpath, cls, *documents = sys.argv[1:]
    header = re.sub(r"//[^\n]*", "", open(header_file).read())
    codes = {}
    for camel, value in re.findall(r"\bk([A-Z][A-Za-z0-9]*) = (\"[^\"]*\"|[^,;\n]+)", header):
        # kErrNoPeer -> ERR_NO_PEER
        name = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", camel).upper()
        codes[name] = (camel, value if value.startswith('"') else str(integer(value)))
    if not codes:
        sys.exit(f"no codes found in {header_file}")
    out = subprocess.run([javap, "-constants", "-cp", classpath, cls], capture_output=True, text=True)
    if out.returncode:
        sys.exit(f"javap failed on {cls} in {classpath}:\n{out.stdout}{out.stderr}")
    constants = dict(re.findall(r"public static final (?:int|java\.lang\.String) ([A-Z0-9_]+) = ([^;\n]*)",
                                out.stdout))
    problems = []
    for name, (camel, value) in codes.items():
        if name not in constants:
            problems.append(f"k{camel} = {value} of {header_file} has no constant {name} in {cls}")
        elif constants[name] != value:
            problems.append(f"k{camel} is {value} in {header_file}, {cls}.{name} is {constants[name]}")
    problems += [f"{cls}.{name} is not in {header_file}" for name in constants if name not in codes]
    problems += identity_limit_in(documents, codes["IDENTITY_MAX"][1] if "IDENTITY_MAX" in codes else None)
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(codes)} codes agree")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Java constants of the loopback's codes against codes.h, both ways: every code of the header
(enumerators and constexpr values, kSomeName, ints given as a number or an integer expression, texts as a
literal) is a constant SOME_NAME of the compiled class with the same value, as javap shows it, and the class has
no constant the header lacks.
    loopback_codes.py <codes.h> <javap> <class path> <class name>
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


def main():
    header_file, javap, classpath, cls = sys.argv[1:]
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
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(codes)} codes agree")


if __name__ == "__main__":
    main()

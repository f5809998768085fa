#!/usr/bin/env python3
"""Prints the test classes of an end-to-end test file that hold tests, one a line, so that
each class is a test of its own for ctest: they run side by side, and one whose every test
skips shows as skipped."""
import importlib.util
import os
import sys
import unittest

path = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
loader = unittest.TestLoader()
for name, value in sorted(vars(module).items()):
    if (isinstance(value, type) and issubclass(value, unittest.TestCase) and value.__module__ == module.__name__
            and loader.getTestCaseNames(value)):
        print(name)

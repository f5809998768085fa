#!/usr/bin/env python3
"""Prints the test classes of an end-to-end test file that hold tests, one a line, so that
each class is a test of its own for ctest: they run side by side, and one whose every test
skips shows as skipped."""
import os
import runpy
import sys
import unittest

path = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
name = os.path.splitext(os.path.basename(path))[0]
namespace = runpy.run_path(path, run_name=name)
loader = unittest.TestLoader()
for key, value in sorted(namespace.items()):
    if (isinstance(value, type) and issubclass(value, unittest.TestCase) and value.__module__ == name
            and loader.getTestCaseNames(value)):
        print(key)

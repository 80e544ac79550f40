#!/usr/bin/env python3
# Sums up a Windows test run: the cases of each GoogleTest program from its XML report, and every
# other test program (the fuzz replayers) as one case, from ctest's JUnit report, in each build folder
# given (the Qt-free build, the window's build). Prints a line per program and the closing line
# "N passed, N failed".
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

passed = failed = 0
cases = [(pathlib.Path(build), case) for build in sys.argv[1:]
         for case in ElementTree.parse(pathlib.Path(build) / "test-results" / "ctest.xml").getroot().iter("testcase")]
for build, case in cases:
    name = case.get("name")
    status = case.get("status")
    report = build / "test-results" / f"{name}.xml"
    if report.exists():
        suites = ElementTree.parse(report).getroot()
        total = int(suites.get("tests"))
        broken = int(suites.get("failures")) + int(suites.get("errors", "0"))
        skipped = int(suites.get("disabled", "0")) + int(suites.get("skipped", "0"))
        ran = total - skipped
        if status != "run" and broken == 0:
            broken = 1  # the program itself failed (crashed, or ended with a non-zero status)
        print(f"  {name}: {ran - broken} passed, {broken} failed")
        passed += ran - broken
        failed += broken
    else:
        ok = status == "run"
        print(f"  {name}: {'passed' if ok else 'FAILED'}")
        passed += ok
        failed += not ok
print(f"windows: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)

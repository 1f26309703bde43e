"""The suites' verdicts: one line per check, and the failure that stops a stage."""


class StageFailed(Exception):
    pass


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS  %s" % name, flush=True)
        else:
            self.failed.append(name)
            print("FAIL  %s" % name, flush=True)
            if detail:
                for line in str(detail).splitlines():
                    print("        %s" % line, flush=True)
        return bool(ok)

    def require(self, name, ok, detail=""):
        """A check that later steps of the stage cannot do without."""
        if not self.check(name, ok, detail):
            raise StageFailed(name)

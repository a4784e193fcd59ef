#!/usr/bin/env python3
"""Writes a qstat -f -F json document of N jobs (classic OpenPBS layout) to stdout.

The jobs are the recorded fixture jobs repeated in turn, each copy with a new
job ID and a new name, so that the document has the size and the shape of a
busy server's answer.

usage: make_pbs_document.py N FIXTURE.json...
"""
import json
import sys


def main():
    count = int(sys.argv[1])
    templates = []
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            templates.extend(json.load(f)["Jobs"].values())
    jobs = {}
    for i in range(count):
        job = dict(templates[i % len(templates)])
        seq = 100000 + i
        job["Job_Name"] = f"{job['Job_Name']}_{i}"
        jobs[f"{seq}.pbs01"] = job
    doc = {"timestamp": 1706231730, "pbs_version": "23.06.06", "pbs_server": "pbs01", "Jobs": jobs}
    # The classic emitter: four-blank indent, no blank after ":", raw UTF-8.
    sys.stdout.write(json.dumps(doc, indent=4, separators=(",", ":"), ensure_ascii=False))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()

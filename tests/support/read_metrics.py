"""Reads Prometheus text with the prometheus_client library's own parser and
prints every sample as JSON: {"name{label="value",...}": value}, labels
sorted. A text the parser refuses ends with status 1."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

samples = {}
with open(sys.argv[1], encoding="utf-8") as f:
    for family in text_string_to_metric_families(f.read()):
        for s in family.samples:
            labels = ",".join(f'{k}="{v}"' for k, v in sorted(s.labels.items()))
            samples[s.name + ("{" + labels + "}" if labels else "")] = s.value
json.dump(samples, sys.stdout)

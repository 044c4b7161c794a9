#!/usr/bin/env python3
"""An independent scorer of PMML 4.4 RegressionModel documents, written for the tests from the
PMML 4.4 standard (DataDictionary, MiningSchema, LocalTransformations with DerivedField, FieldRef,
Constant, Apply, MapValues, NormContinuous; RegressionModel with NumericPredictor, PredictorTerm
and normalisation none; Targets defaultValue when the model cannot compute a result).

The document's format functions are the ones it declares by name: ZAV-FORMAT-BESTw (a number
written right-aligned in W characters, integers without decimals, others with as many
significant digits as fit), ZAV-FORMAT-$CHARw (a text cut or padded to W characters) and
ZAV-KX-String-Normalize (leading blanks removed, upper case, cut to w characters).

Usage: score_pmml.py DOCUMENT.xml DATA.csv  -> one prediction per data row ('.' when missing).
"""
import csv
import sys
import xml.etree.ElementTree as ET

NS = '{http://www.dmg.org/PMML-4_4}'


def tag(e):
    return e.tag[len(NS):] if e.tag.startswith(NS) else e.tag


def kids(e, name=None):
    return [c for c in e if tag(c) != 'Extension' and (name is None or tag(c) == name)]


def best(w, x):
    if float(x).is_integer() and abs(x) < 10 ** w:
        s = str(int(x))
    else:
        s = ''
        for p in range(w, 0, -1):
            s = '%.*g' % (p, x)
            if len(s) <= w:
                break
    return s.rjust(w)


def call(fn, args):
    if any(a is None for a in args):
        return None
    if fn == 'ZAV-FORMAT-BESTw':
        return best(int(args[0]), float(args[1]))
    if fn == 'ZAV-FORMAT-$CHARw':
        return str(args[1])[:int(args[0])].ljust(int(args[0]))
    if fn == 'ZAV-KX-String-Normalize':
        return str(args[1]).lstrip(' ').upper()[:int(args[0])]
    raise ValueError('unknown function ' + fn)


def evaluate(e, row):
    t = tag(e)
    if t == 'FieldRef':
        return row.get(e.get('field'))
    if t == 'Constant':
        text = e.text or ''
        dt = e.get('dataType')
        if dt == 'string':
            return text
        try:
            return int(text)
        except ValueError:
            return float(text)
    if t == 'Apply':
        return call(e.get('function'), [evaluate(a, row) for a in kids(e)])
    if t == 'MapValues':
        pairs = kids(e, 'FieldColumnPair')
        inputs = [row.get(p.get('field')) for p in pairs]
        if any(v is None for v in inputs):
            m = e.get('mapMissingTo')
            return float(m) if m is not None else None
        out = e.get('outputColumn')
        for r in kids(kids(e, 'InlineTable')[0], 'row'):
            cells = {tag(c): (c.text or '') for c in r}
            if all(str(v).rstrip(' ') == cells.get(p.get('column'), '').rstrip(' ') for v, p in zip(inputs, pairs)):
                return float(cells[out])
        d = e.get('defaultValue')
        return float(d) if d is not None else None
    if t == 'NormContinuous':
        x = row.get(e.get('field'))
        if x is None:
            m = e.get('mapMissingTo')
            return float(m) if m is not None else None
        pts = [(float(n.get('orig')), float(n.get('norm'))) for n in kids(e, 'LinearNorm')]
        i = 1
        while i < len(pts) - 1 and x > pts[i][0]:
            i += 1
        (a0, b0), (a1, b1) = pts[i - 1], pts[i]
        return b0 + (x - a0) * (b1 - b0) / (a1 - a0)
    raise ValueError('unknown expression ' + t)


def score(doc, data):
    root = ET.parse(doc).getroot()
    types = {f.get('name'): f.get('dataType') for f in root.iter(NS + 'DataField')}
    model = root.find(NS + 'RegressionModel')
    assert model.get('normalizationMethod', 'none') == 'none' and model.get('functionName') == 'regression'
    schema = [f.get('name') for f in kids(model.find(NS + 'MiningSchema'), 'MiningField')
              if f.get('usageType', 'active') == 'active']
    derived = []
    lt = model.find(NS + 'LocalTransformations')
    if lt is not None:
        derived = kids(lt, 'DerivedField')
    default = None
    for tv in model.iter(NS + 'TargetValue'):
        if tv.get('defaultValue') is not None:
            default = float(tv.get('defaultValue'))
    table = kids(model, 'RegressionTable')[0]
    out = []
    with open(data, newline='') as f:
        for rec in csv.DictReader(f):
            row = {}
            for name in schema:
                v = rec.get(name, '')
                if v is None or v.strip() == '' or v.strip() == '.':
                    row[name] = None
                elif types.get(name) in ('double', 'float', 'integer'):
                    row[name] = float(v)
                else:
                    row[name] = v
            for d in derived:
                row[d.get('name')] = evaluate(kids(d)[0], row)
            y = float(table.get('intercept'))
            for p in kids(table):
                c = float(p.get('coefficient'))
                if tag(p) == 'NumericPredictor':
                    x = row.get(p.get('name'))
                    y = None if x is None or y is None else y + c * x ** int(p.get('exponent', '1'))
                else:
                    vals = [row.get(r.get('field')) for r in kids(p, 'FieldRef')]
                    if y is None or any(v is None for v in vals):
                        y = None
                    else:
                        prod = c
                        for v in vals:
                            prod *= v
                        y += prod
            if y is None:
                y = default
            out.append('.' if y is None else repr(y))
    return out


if __name__ == '__main__':
    print('\n'.join(score(sys.argv[1], sys.argv[2])))

#!/usr/bin/env python3
"""An independent scorer of PMML 4.4 RegressionModel documents, written for the tests from the
PMML 4.4 standard:

- DataDictionary (data types of the fields), MiningSchema (active fields; missingValueReplacement
  for a missing input; invalidValueTreatment asIs, asMissing or returnInvalid for a value outside
  a field's listed Values);
- LocalTransformations with DerivedField, FieldRef, Constant, Apply (the built-in trimBlanks and
  the format functions below), MapValues, NormContinuous;
- RegressionModel for regression (normalisation none) and classification: one RegressionTable per
  targetCategory, normalizationMethod softmax, simplemax, none, and the link forms logit, probit,
  cloglog, loglog, cauchit: for two categories the first category's probability is F(y1) and the
  second's 1 - F(y1); for an ordinal target the tables give the cumulative probabilities
  P(T <= c_j) = F(y_j) in category order, the last category's being 1, and each category's
  probability is the difference of successive cumulative ones;
- Targets: a model that cannot compute a result (a missing input anywhere in the tables) gives the
  Target's defaultValue (regression) or the priorProbability of each TargetValue (classification);
- Output: predictedValue (the category of the largest probability, the first in table order at a
  tie), predictedDisplayValue (the TargetValue's displayValue of that category) and probability
  (of the category named by value). Residual fields need the observed target and are not scored.

The document's format functions are the ones it declares by name: ZAV-FORMAT-BESTw (a number
written right-aligned in W characters, integers without decimals, others with as many
significant digits as fit; with a decimals argument D before the number, the number with D
decimals right-aligned in W characters, as the w.d format writes it), ZAV-FORMAT-$CHARw (a text cut or padded to W characters) and
ZAV-KX-String-Normalize (leading blanks removed, upper case, cut to w characters).

Usage: score_pmml.py DOCUMENT.xml DATA.csv
  -> a header line with the scored output fields' names, then one line per data row, the values
     separated by tabs ('.' for a missing value).
"""
import csv
import math
import sys
import xml.etree.ElementTree as ET

NS = '{http://www.dmg.org/PMML-4_4}'


class Invalid(Exception):
    """An input value outside its field's valid values under returnInvalid."""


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
        if len(args) == 3:   # W, D and the number: the w.d format
            return ('%.*f' % (int(args[1]), float(args[2]))).rjust(int(args[0]))
        return best(int(args[0]), float(args[1]))
    if fn == 'ZAV-FORMAT-$CHARw':
        return str(args[1])[:int(args[0])].ljust(int(args[0]))
    if fn == 'ZAV-KX-String-Normalize':
        return str(args[1]).lstrip(' ').upper()[:int(args[0])]
    if fn == 'trimBlanks':   # a built-in function of the standard
        return str(args[0]).strip(' ')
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


def table_value(table, row):
    """The value y of one RegressionTable, None when an input it needs is missing."""
    y = float(table.get('intercept'))
    for p in kids(table):
        c = float(p.get('coefficient'))
        if tag(p) == 'NumericPredictor':
            x = row.get(p.get('name'))
            if x is None:
                return None
            y += c * x ** int(p.get('exponent', '1'))
        elif tag(p) == 'CategoricalPredictor':
            x = row.get(p.get('name'))
            if x is None:
                return None
            y += c if str(x) == p.get('value') else 0.0
        else:
            vals = [row.get(r.get('field')) for r in kids(p, 'FieldRef')]
            if any(v is None for v in vals):
                return None
            prod = c
            for v in vals:
                prod *= v
            y += prod
    return y


def link_cdf(method):
    return {
        'logit': lambda y: 1.0 / (1.0 + math.exp(-y)) if y >= 0 else math.exp(y) / (1.0 + math.exp(y)),
        'probit': lambda y: 0.5 * math.erfc(-y / math.sqrt(2.0)),
        'cloglog': lambda y: -math.expm1(-math.exp(y)),
        'loglog': lambda y: math.exp(-math.exp(-y)),
        'cauchit': lambda y: 0.5 + math.atan(y) / math.pi,
    }[method]


def probabilities(method, ordinal, ys):
    """The probability of each category from the table values ys, in table order."""
    if method == 'softmax':
        top = max(ys)
        e = [math.exp(y - top) for y in ys]
        return [v / sum(e) for v in e]
    if method == 'simplemax':
        return [y / sum(ys) for y in ys]
    if method == 'none':
        return list(ys)
    F = link_cdf(method)
    if len(ys) == 2:
        p = F(ys[0])
        return [p, 1.0 - p]
    if not ordinal:
        raise ValueError('normalizationMethod %s needs two categories or an ordinal target' % method)
    cum = [F(y) for y in ys[:-1]] + [1.0]
    return [cum[0]] + [cum[j] - cum[j - 1] for j in range(1, len(cum))]


def read_inputs(model, dictionary, rec):
    """The active fields of one data record after the mining schema's treatments."""
    row = {}
    for f in kids(model.find(NS + 'MiningSchema'), 'MiningField'):
        if f.get('usageType', 'active') != 'active':
            continue
        name = f.get('name')
        dt, valid = dictionary.get(name, ('string', None))
        v = rec.get(name, '')
        value = None if v is None or v.strip() in ('', '.') else v
        if value is None and f.get('missingValueReplacement') is not None:
            value = f.get('missingValueReplacement')
        if value is not None and valid and value not in valid:
            how = f.get('invalidValueTreatment', 'returnInvalid')
            if how == 'returnInvalid':
                raise Invalid(name)
            if how == 'asMissing':
                value = None
        if value is not None and dt in ('double', 'float', 'integer'):
            value = float(value)
        row[name] = value
    return row


def score(doc, data):
    root = ET.parse(doc).getroot()
    dictionary = {}
    for f in root.iter(NS + 'DataField'):
        values = [v.get('value') for v in kids(f, 'Value') if v.get('property', 'valid') == 'valid']
        dictionary[f.get('name')] = (f.get('dataType'), values or None)
    model = root.find(NS + 'RegressionModel')
    function = model.get('functionName')
    method = model.get('normalizationMethod', 'none')
    target = model.get('targetFieldName')
    schema_target = [f for f in kids(model.find(NS + 'MiningSchema'), 'MiningField')
                     if f.get('usageType') in ('predicted', 'target')]
    optype = schema_target[0].get('optype') if schema_target else None
    optype = optype or {f.get('name'): f.get('optype') for f in root.iter(NS + 'DataField')}.get(target)
    derived = []
    lt = model.find(NS + 'LocalTransformations')
    if lt is not None:
        derived = kids(lt, 'DerivedField')
    tables = kids(model, 'RegressionTable')
    default, priors, display = None, {}, {}
    for tv in model.iter(NS + 'TargetValue'):
        if tv.get('defaultValue') is not None:
            default = float(tv.get('defaultValue'))
        if tv.get('value') is not None:
            priors[tv.get('value')] = float(tv.get('priorProbability', '0'))
            display[tv.get('value')] = tv.get('displayValue', tv.get('value'))
    outputs = [o for o in model.iter(NS + 'OutputField')
               if o.get('feature', 'predictedValue') in ('predictedValue', 'predictedDisplayValue', 'probability')]
    lines = ['\t'.join(o.get('name') for o in outputs)]
    with open(data, newline='') as f:
        for rec in csv.DictReader(f):
            try:
                row = read_inputs(model, dictionary, rec)
            except Invalid:
                lines.append('\t'.join('.' for _ in outputs))
                continue
            for d in derived:
                row[d.get('name')] = evaluate(kids(d)[0], row)
            ys = [table_value(t, row) for t in tables]
            if function == 'regression':
                y = ys[0] if ys[0] is not None else default
                lines.append('\t'.join('.' if y is None else repr(y) for _ in outputs))
                continue
            cats = [t.get('targetCategory') for t in tables]
            if any(y is None for y in ys):
                probs = [priors.get(c, 0.0) for c in cats]
            else:
                probs = probabilities(method, optype == 'ordinal', ys)
            win = cats[max(range(len(cats)), key=lambda j: (probs[j], -j))]
            values = []
            for o in outputs:
                feature = o.get('feature', 'predictedValue')
                if feature == 'predictedValue':
                    values.append(win)
                elif feature == 'predictedDisplayValue':
                    values.append(display.get(win, win))
                else:
                    values.append(repr(probs[cats.index(o.get('value'))]))
            lines.append('\t'.join(values))
    return lines


if __name__ == '__main__':
    print('\n'.join(score(sys.argv[1], sys.argv[2])))

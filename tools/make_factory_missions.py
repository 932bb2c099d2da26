#!/usr/bin/env python3
"""Writes resources/FactoryMissions.cpp: Hallwick's compiled-in factory mission documents.

Each document lists every mission parameter of the echo machine in parameter order (the
machine's host parameters without "bypass" and "mixlock"), then the legacy "M" move records.
Values not given below keep the parameter's default. Run from the repository root:
    python3 tools/make_factory_missions.py > resources/FactoryMissions.cpp
"""

TAPE, SPLICE, CLOCK, SHIMMER = 0, 1, 2, 3          # "source" type index
GLOBAL = 0                                         # a ball's "typeN": 0 follows "source"
BALL_TYPE = {TAPE: 1, SPLICE: 2, CLOCK: 3, SHIMMER: 4}

# Entries of an older layout that the texts still carry; the machine has no such parameters.
LEGACY = {"drive": 12.0000019, "autolevel": 1.0, "limit": 1.0}

ENGINE_IDS = ["echodrive", "duck", "wear", "freeze", "clockx", "panmode", "dubthrow", "feedback",
              "type1", "type2", "type3", "type4", "autofreeze",
              "type5", "type6", "type7", "type8", "freezeadd", "collide"]

DEFAULTS = {
    "source": 0, "output": 0, "mix": 50.0, "friction": 1, "blowup": 1,
    "doppler": 0.7, "respawn": 1, "songlock": 0,
    "echodrive": 9.0, "duck": 0, "wear": 1.0, "freeze": 0, "clockx": 0, "panmode": 0,
    "dubthrow": 0, "feedback": 0.5, "autofreeze": 1, "freezeadd": 0, "collide": 2,
}
for n in range(1, 9):
    DEFAULTS[f"type{n}"] = 0
    DEFAULTS.update({f"z{n}_focus": 0.5, f"z{n}_width": 0.12, f"z{n}_db": 0.0, f"z{n}_source": 0,
                     f"z{n}_on": 1,
                     f"z{n}_movedepth": 50.0, f"z{n}_moverate": 0.4, f"z{n}_movesync": 1,
                     f"z{n}_movenote": 7})


def parameter_order():
    """(id, group) in the machine's parameter order, legacy entries where the old layout had them."""
    order = [("drive", "legacy"), ("source", "")]
    for n in range(1, 9):
        order += [(f"z{n}_{k}", "") for k in ("focus", "width", "db", "source")]
    order += [("autolevel", "legacy"), ("output", ""), ("mix", ""), ("limit", "legacy"),
              ("friction", ""), ("blowup", ""), ("doppler", ""), ("respawn", ""), ("songlock", "")]
    order += [(f"z{n}_on", "on") for n in range(1, 9)]
    for pid in ENGINE_IDS:
        order.append((pid, pid if pid in ("collide", "freezeadd") else ""))
    for n in range(1, 9):
        order += [(f"z{n}_{k}", "move") for k in ("movedepth", "moverate", "movesync", "movenote")]
    return order


def mission(name, source, clockx, wear, echodrive, mix, echoes, moves=(), move_params=None,
            omit=(), respawn=1, other=None, limit=1, double_quoted=False):
    values = dict(DEFAULTS)
    values.update({"source": source, "clockx": clockx, "wear": wear, "echodrive": echodrive,
                   "mix": mix, "respawn": respawn})
    for ball, (x, level, kind) in echoes.items():
        values[f"z{ball}_focus"] = x
        values[f"z{ball}_db"] = level
        values[f"z{ball}_width"] = 1.0
        values[f"type{ball}"] = GLOBAL if kind is None else BALL_TYPE[kind]
    for ball, changes in (move_params or {}).items():
        for key, v in changes.items():
            values[f"z{ball}_move{key}"] = v
    values.update(other or {})
    legacy = dict(LEGACY, autolevel=float(limit), limit=float(limit))
    return dict(name=name, values=values, legacy=legacy, moves=list(moves), omit=set(omit),
                double_quoted=double_quoted)


def fmt(pid, v):
    if pid.endswith("_movenote"):
        return str(int(round(v)))
    v = float(v)
    return f"{v:.1f}" if v.is_integer() else repr(v)


def document(m):
    if m["double_quoted"]:
        lines = ['<?xml version="1.0" encoding="UTF-8"?>', ""]
    else:
        lines = ["<?xml version='1.0' encoding='UTF-8'?>"]
    lines.append(f'<VELDMACHINEMISSION name="{m["name"]}" machine="Hallwick">')
    for pid, group in parameter_order():
        if group in m["omit"]:
            continue
        v = m["legacy"][pid] if group == "legacy" else m["values"][pid]
        lines.append(f'  <P id="{pid}" v="{fmt(pid, v)}"/>')
    for ball, kind, rate, depth in m["moves"]:
        lines.append(f'  <M z="{ball - 1}" move="{kind}" rate="{rate}" depth="{depth}"/>')
    lines.append("</VELDMACHINEMISSION>")
    return "\n".join(lines) + "\n"


G = None
MOODY = {1: (0.24, 0.36, TAPE), 2: (0.07, 0.07, SPLICE), 3: (0.07, 0.67, TAPE), 4: (0.36, 0.16, SPLICE),
         5: (0.49, 0.22, TAPE), 6: (0.00, 0.44, CLOCK), 7: (0.61, 0.02, SHIMMER)}
TAPESPACE = {1: (0.30, 0.48, G), 2: (0.10, 0.57, G), 3: (0.49, 0.49, G), 4: (0.10, 0.20, TAPE),
             5: (0.10, 0.41, TAPE), 6: (0.10, 0.81, TAPE), 7: (0.03, 0.54, G), 8: (0.18, 0.99, G)}
NO_ON_MOVES = ("on", "move")

MISSIONS = [
    mission("DARK BBD", CLOCK, 2, 1.65, 14.76, 33.8,
            {1: (0.23, -0.37, G), 2: (0.31, 0.52, G), 3: (0.09, 0.31, G)},
            omit=NO_ON_MOVES, double_quoted=True),
    mission("MOODY", CLOCK, 0, 0.78, 11.96, 45.1, MOODY, omit=NO_ON_MOVES, double_quoted=True),
    mission("HAZE", CLOCK, 2, 1.0, 9.0, 50.0,
            {1: (0.00, 0.40, CLOCK), 2: (0.23, 0.52, CLOCK), 3: (0.12, 0.24, TAPE)},
            moves=[(1, 2, 2, 1), (2, 2, 2, 1), (3, 1, 4, 1)],
            move_params={2: {"depth": 55.7, "rate": 0.67, "note": 8}, 3: {"depth": 8.4, "note": 1}},
            double_quoted=True),
    mission("SLAPAWAY", TAPE, 1, 1.0, 9.0, 36.9, {2: (0.10, 0.51, G), 4: (0.22, 0.35, TAPE)},
            moves=[(2, 2, 2, 1), (4, 2, 2, 1)],
            move_params={2: {"depth": 100.0, "note": 9}, 4: {"depth": 100.0, "note": 10}},
            other={"doppler": 1.0}, limit=0, double_quoted=True),
    mission("TAPESPACE", TAPE, 0, 1.73, 9.0, 49.0, TAPESPACE, omit=NO_ON_MOVES, respawn=0,
            double_quoted=True),
    mission("SHIMMY", SHIMMER, 2, 0.18, 9.0, 40.7,
            {1: (0.23, 0.37, CLOCK), 2: (0.36, 0.05, G), 3: (0.11, 0.27, CLOCK)},
            omit=NO_ON_MOVES, double_quoted=True),
    mission("DEEGEETAL", SPLICE, 0, 1.86, 2.94, 50.0, {1: (0.23, -0.71, TAPE), 4: (0.11, -0.42, G)},
            move_params={2: {"depth": 22.9, "rate": 0.67}, 3: {"depth": 8.4, "note": 1},
                         4: {"depth": 6.5, "note": 13}},
            double_quoted=True),
    mission("GUITAR SLAP", TAPE, 0, 1.71, 9.0, 35.6, {1: (0.36, 0.45, G), 2: (0.15, 0.28, G)},
            omit=("collide", "on", "move")),
    mission("DRUMSLAP", CLOCK, 1, 1.30, 13.57, 17.8, {2: (0.10, 0.51, G), 4: (0.18, 0.18, CLOCK)},
            other={"duck": 0.6, "doppler": 1.0}, omit=("collide", "on", "move"), limit=0),
    mission("TAPE SEND", TAPE, 0, 1.0, 9.0, 100.0, {1: (0.36, 0.45, G), 2: (0.56, 0.35, G)},
            omit=("collide", "freezeadd", "on", "move"), respawn=0),
    mission("MOODY DRIFT", CLOCK, 0, 0.78, 11.96, 45.1, MOODY,
            moves=[(1, 3, 5, 1), (3, 3, 5, 1)],
            move_params={1: {"depth": 40.0, "note": 4}, 3: {"depth": 40.0, "note": 4}},
            omit=("on",)),
    mission("TAPE BEND", TAPE, 0, 1.73, 9.0, 49.0, TAPESPACE, moves=[(1, 1, 4, 0)],
            move_params={1: {"depth": 25.0}}, omit=("on",), respawn=0),
    mission("CLOCKGRIT", CLOCK, 1, 2.0, 12.19, 50.2,
            {1: (0.00, 0.59, CLOCK), 2: (0.00, 0.31, CLOCK), 3: (0.00, 0.10, CLOCK), 7: (0.22, 0.02, CLOCK)},
            omit=NO_ON_MOVES, respawn=0, double_quoted=True),
    mission("EXTREME COLOR VARIETY", SPLICE, 0, 1.84, 18.0, 51.2,
            {1: (0.36, 0.31, TAPE), 2: (0.36, 0.58, TAPE), 3: (0.69, 0.18, SPLICE), 4: (0.30, 0.13, SHIMMER),
             5: (0.42, 0.58, G), 6: (0.27, 0.56, TAPE), 7: (0.49, 0.71, TAPE), 8: (0.10, 0.21, SPLICE)},
            omit=("collide", "freezeadd", "on", "move"), respawn=0),
]


def main():
    out = ['// Generated by tools/make_factory_missions.py; edit the script, not this file.',
           '// clang-format off',
           '#include "resources/FactoryMissions.h"', "", "namespace kesh", "{", "namespace", "{"]
    for i, m in enumerate(MISSIONS, 1):
        out.append(f"const char* const mission{i} = R\"MISSION({document(m)})MISSION\";")
        out.append("")
    out += ["} // namespace", "", "std::vector<FactoryMissionText> hallwickFactoryMissions()", "{",
            "    return {"]
    for i, m in enumerate(MISSIONS, 1):
        out.append(f'        {{ "{m["name"]}", mission{i} }},')
    out += ["    };", "}", "} // namespace kesh", ""]
    print("\n".join(out), end="")


if __name__ == "__main__":
    main()

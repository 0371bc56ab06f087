"""Schedule and routing views over restored plans whose records contradict
each other: the queries end with a ValueError naming the sink or block."""

import cbor2
import pytest
import zstandard

from kestavo_core import _core as k
from plan_models import compile_builder, demo_plan

pytestmark = pytest.mark.skipif(not hasattr(k.PyCompiledPlan, "from_artifact_bytes"),
                                reason="plans are restored from artifact bytes")


def restored(plan, change):
    """The plan written as an artifact, its document changed by `change`,
    and read back."""
    document = cbor2.loads(zstandard.ZstdDecompressor().decompressobj().decompress(plan.to_artifact_bytes()))
    change(document["plan"])
    return k.PyCompiledPlan.from_artifact_bytes(zstandard.ZstdCompressor(level=3).compress(cbor2.dumps(document)))


def slot_of(plan_map, path):
    return plan_map["signal_to_port"][path]["idx"]


def test_a_route_cycle_is_refused_naming_the_sink():
    def loop(plan_map):
        # Root.plant::v -> Root.gain::y -> Root.plant::v
        routes = plan_map["routing"]["routes"]
        y, v = (plan_map["signal_to_port"][p] for p in ("Root.gain::y", "Root.plant::v"))
        routes[y["idx"]] = {"value": v, "version": y["version"]}

    plan = restored(demo_plan(), loop)
    r = plan.routing
    assert r.get_source("Root.plant::v") == "Root.gain::y"
    assert r.get_source("Root.gain::y") == "Root.plant::v"
    for sink in ("Root.plant::v", "Root.gain::y"):
        with pytest.raises(ValueError) as info:
            r.resolve_source(sink)
        assert str(info.value) == f"the route chain of sink '{sink}' comes back to a port it already passed"
    assert r.resolve_source("Root.gain::in") == "Root::u"


def gain_and_plant(plan_map):
    """The block ids of Root.gain and Root.plant, by their contexts."""
    ids = {c["block_path"]: c["block_id"] for c in plan_map["execution_plan"]["contexts"]}
    return ids["Root.gain"], ids["Root.plant"]


def without(mapping, drop):
    return {key: value for key, value in mapping.items() if not drop(key, value)}


def no_node(plan_map):
    gain, _ = gain_and_plant(plan_map)
    schedule = plan_map["schedule"]
    schedule["block_to_node"] = without(schedule["block_to_node"], lambda key, _: key["idx"] == gain["idx"])


def node_out_of_range(plan_map):
    gain, _ = gain_and_plant(plan_map)
    schedule = plan_map["schedule"]
    schedule["block_to_node"] = {key: 99 if key["idx"] == gain["idx"] else value
                                 for key, value in schedule["block_to_node"].items()}


def neighbour_without_block(plan_map):
    gain, _ = gain_and_plant(plan_map)
    schedule = plan_map["schedule"]
    schedule["node_to_block"] = without(schedule["node_to_block"], lambda _, block: block["idx"] == gain["idx"])


SCHEDULE_FAULTS = [
    # change, query, block asked about, reason
    (no_node, "dependents_of", "Root.gain", "has no node in the schedule's dependency graph"),
    (no_node, "dependencies_of", "Root.gain", "has no node in the schedule's dependency graph"),
    (node_out_of_range, "dependents_of", "Root.gain", "refers to a node beyond the schedule's dependency graph"),
    (neighbour_without_block, "dependencies_of", "Root.plant",
     "has a neighbour node without a block in the schedule's dependency graph"),
]


@pytest.mark.parametrize("change, query, block, reason", SCHEDULE_FAULTS)
def test_inconsistent_schedules_are_refused_naming_the_block(change, query, block, reason):
    schedule = restored(demo_plan(), change).execution_schedule
    with pytest.raises(ValueError) as info:
        getattr(schedule, query)(block)
    assert str(info.value) == f"block '{block}' {reason}"
    # Everything else still answers.
    assert schedule.order == ["Root.gain", "Root.plant"] and len(schedule) == 2
    assert schedule.dependents_of("Root.none") == []


def test_without_execution_plan_the_schedule_names_no_block():
    def drop(plan_map):
        plan_map["execution_plan"] = None

    plan = restored(demo_plan(), drop)
    schedule = plan.execution_schedule
    assert len(schedule) == 2 and repr(schedule) == "ExecutionSchedule(blocks=2)"
    assert schedule.order == [] and list(schedule) == []
    assert schedule.position("Root.gain") is None and schedule.dependents_of("Root.gain") == []
    assert plan.contexts == []


def test_a_port_without_path_shows_its_debug_text():
    ids = {}

    def drop(plan_map):
        ids["y"] = plan_map["signal_to_port"].pop("Root.gain::y")

    plan = restored(demo_plan(), drop)
    debug = f"PortId({ids['y']['idx']}v{ids['y']['version']})"
    assert plan.routing.get_source("Root.plant::v") == debug
    assert plan.routing.dump()["Root.plant::v"] == debug
    assert plan.routing.get_source("Root.gain::y") is None
    gain, plant = plan.contexts
    assert gain.output_ports == [("y", debug)] and plant.input_routes == [("v", debug)]

"""locmex.dask on a LocalCluster of worker processes: chunks of unequal sizes rendered
apart and added equal one call on the concatenated table, bit for bit."""

import numpy as np
import pytest

import locmex

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import dask.array as da  # noqa: E402

import locmex.dask  # noqa: E402

CHUNKS = (1, 9000, 17, 40000, 982)  # 50000 localisations


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def table():
    rng = np.random.default_rng(3)
    # Clustered, some localisations outside the image, and 70000 on one pixel (the count wraps).
    x, y, z = (rng.normal(30, 12, 50000) for _ in range(3))
    x[:200], y[:200] = -3.0, 200.0
    return np.concatenate([x, np.full(70000, 5.5)]), np.concatenate([y, np.full(70000, 5.5)]), np.concatenate(
        [z, np.full(70000, 2.5)])


def bits(a):
    a = np.ascontiguousarray(a)
    return a.view(np.uint8).tobytes(), a.shape, a.dtype


@pytest.mark.parametrize("equalise", [False, True])
@pytest.mark.parametrize("outside", ["drop", "clamp"])
def test_chunked_render_equals_one_call(client, table, equalise, outside):
    x, y, z = table
    chunks = (CHUNKS + (70000,),)
    dx, dy, dz = (da.from_array(c, chunks=chunks) for c in (x, y, z))
    image = locmex.dask.pix_bin(dx, dy.rechunk(5000), (64, 48), equalise, outside=outside, split_every=2)
    assert bits(image.compute()) == bits(locmex.pix_bin(x, y, (64, 48), equalise, outside=outside))
    volume = locmex.dask.voxbin(dx, dy, dz, (8, 64, 48), equalise, outside=outside)
    assert bits(volume.compute()) == bits(locmex.voxbin(x, y, z, (8, 64, 48), equalise, outside=outside))
    # The chunks went to the workers, each in a process of its own.
    assert any(client.run(lambda: "locmex._pix_bin" in __import__("sys").modules).values())


def test_columns_of_a_data_frame(client, table):
    pandas = pytest.importorskip("pandas")
    dd = pytest.importorskip("dask.dataframe")
    x, y, _ = table
    frame = dd.from_pandas(pandas.DataFrame(dict(x=x, y=y)), npartitions=7)
    image = locmex.dask.pix_bin(frame.x, frame.y, (64, 48), equalise=True)
    assert bits(image.compute()) == bits(locmex.pix_bin(x, y, (64, 48), equalise=True))


def test_misuse():
    with pytest.raises(locmex.ArgumentValueError):
        locmex.dask.pix_bin(da.zeros(5), da.zeros(4), (4, 4))
    with pytest.raises(locmex.ArgumentValueError):
        locmex.dask.pix_bin(da.zeros(5), da.zeros(5), (4, 4), split_every=1)

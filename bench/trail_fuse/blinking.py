"""trail_fuse's typical job in numpy, for the scripts that time it through other hosts:
emitters on a 256 x 256 px field, each blinking as a two-state chain with about
per_frame of them on a frame, sigma 0.05 px."""

import numpy as np


def blinking(rng, frames, per_frame=100):
    """x, y (float64), frame (uint32) and an averaged parameter in [0, 1000), row by row
    in frame order."""
    emitters = 20 * per_frame
    ex, ey = rng.uniform(0, 256, emitters), rng.uniform(0, 256, emitters)
    on = np.zeros(emitters, bool)
    start = 0.4 * per_frame / (emitters - per_frame)
    xs, ys, fs = [], [], []
    for f in range(frames):
        on = rng.uniform(size=emitters) < np.where(on, 0.6, start)
        k = np.flatnonzero(on)
        xs.append(ex[k] + 0.05 * rng.normal(size=k.size))
        ys.append(ey[k] + 0.05 * rng.normal(size=k.size))
        fs.append(np.full(k.size, f, np.uint32))
    frame = np.concatenate(fs)
    return np.concatenate(xs), np.concatenate(ys), frame, rng.uniform(0, 1000, frame.size)

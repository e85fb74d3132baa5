"""The four event sounds, synthesised: 44.1 kHz mono, peak-normalised, MP3 at a fixed bit rate."""
import os
import subprocess
import tempfile
import wave

import numpy as np

RATE = 44100


def t_axis(sec):
    return np.arange(int(RATE * sec)) / RATE


def bell(freq, sec, decay=5.0, partials=((1, 1.0), (2.0, 0.35), (3.0, 0.12), (4.2, 0.06))):
    t = t_axis(sec)
    out = np.zeros_like(t)
    for mult, amp in partials:
        out += amp * np.sin(2 * np.pi * freq * mult * t) * np.exp(-t * decay * (0.7 + mult * 0.3))
    attack = np.minimum(1.0, t / 0.004)
    return out * attack


def place(buf, sig, at):
    i = int(at * RATE)
    n = min(len(sig), len(buf) - i)
    buf[i:i + n] += sig[:n]


def finish(sig, peak_db=-1.0):
    fade = int(0.01 * RATE)
    sig = sig.copy()
    sig[-fade:] *= np.linspace(1, 0, fade)
    peak = np.max(np.abs(sig)) or 1.0
    return sig / peak * (10 ** (peak_db / 20))


def contact_online():
    buf = np.zeros(int(RATE * 1.3))
    place(buf, bell(659.25, 1.2, 4.0), 0.0)        # E5
    place(buf, bell(987.77, 1.1, 4.0) * 0.9, 0.16)  # B5
    place(buf, bell(1318.5, 0.9, 5.0) * 0.5, 0.32)  # E6
    return finish(buf)


def new_message():
    buf = np.zeros(int(RATE * 0.85))
    place(buf, bell(880.0, 0.8, 6.0), 0.0)          # A5
    place(buf, bell(1174.66, 0.7, 6.5) * 0.85, 0.11)  # D6
    return finish(buf)


def nudge():
    sec = 0.9
    t = t_axis(sec)
    rattle = 0.5 * (1 + np.sign(np.sin(2 * np.pi * 22 * t)))      # 22 knocks a second
    env = np.exp(-((t - 0.4) / 0.32) ** 2)
    tone = np.sin(2 * np.pi * 110 * t) + 0.6 * np.sin(2 * np.pi * 165 * t + 0.3)
    rng = np.random.default_rng(7)
    noise = rng.standard_normal(len(t))
    # soften the noise with a short moving average
    noise = np.convolve(noise, np.ones(24) / 24, mode="same")
    sig = (tone * 0.7 + noise * 2.0) * rattle * env
    sig = np.convolve(sig, np.ones(6) / 6, mode="same")
    return finish(sig)


def video_call():
    """A ring loop: two warbling rings and a pause, about 4 s."""
    sec = 4.0
    buf = np.zeros(int(RATE * sec))
    for start in (0.0, 2.0):
        for k in range(2):
            t = t_axis(0.42)
            warble = np.where(np.sin(2 * np.pi * 16 * t) >= 0, 1.0, 0.0)
            f = np.where(warble > 0, 1046.5, 1318.5)  # C6 / E6
            phase = 2 * np.pi * np.cumsum(f) / RATE
            s = np.sin(phase) + 0.25 * np.sin(2 * phase) + 0.1 * np.sin(3 * phase)
            env = np.minimum(1, t / 0.01) * np.minimum(1, (0.42 - t) / 0.03)
            place(buf, s * env, start + k * 0.55)
        place(buf, bell(1568.0, 0.9, 5.0) * 0.5, start + 1.1)
    return finish(buf, -2.0)


SOUNDS = {
    "contact_online.mp3": contact_online,
    "new_mesage.mp3": new_message,
    "nudge.mp3": nudge,
    "video_call.mp3": video_call,
}


def write_mp3(sig, path):
    pcm = np.clip(np.round(sig * 32767), -32768, 32767).astype("<i2")
    with tempfile.TemporaryDirectory() as td:
        wav = os.path.join(td, "s.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        subprocess.run(["lame", "--quiet", "--noreplaygain", "-m", "m", "-b", "64", "-q", "2",
                        "--resample", "44.1", wav, path], check=True)


def render_all(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, fn in SOUNDS.items():
        write_mp3(fn(), os.path.join(outdir, name))

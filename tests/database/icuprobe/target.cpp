// The library found only through the probe's run path, built under an ICU-like and under a plain name.
extern "C" __attribute__((visibility("default"))) int zarvProbeTarget()
{
    return 42;
}

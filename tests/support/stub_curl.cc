// A stand-in "libcurl.so.4" with only its first entry point, as a libcurl older than the one
// zorv needs would lack later ones: loading it must fail with a message naming the version
// needed, before anything is sent. Test-only.
extern "C" int CurlGlobalInit(long) { return 0; }

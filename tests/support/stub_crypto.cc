// A stand-in "libcrypto.so.3" without any of the digest functions: an upload must refuse to
// start before it sends a byte. Test-only.
extern "C" int zorv_stub_crypto() { return 0; }

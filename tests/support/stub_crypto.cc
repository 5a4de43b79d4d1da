// A stand-in "libcrypto.so.3" without any of the digest functions: an upload must refuse to
// start before it sends a byte. Test-only.
extern "C" int ZorvStubCrypto() { return 0; }

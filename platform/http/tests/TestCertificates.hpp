#pragma once
// A certificate authority made for these tests alone, and a server
// certificate it signed for "localhost" and 127.0.0.1, with its key (valid
// until 2126). Nothing outside the tests trusts them.

namespace veltrin::platform::http::testing {

inline constexpr char testAuthority[] = R"(-----BEGIN CERTIFICATE-----
MIIBqTCCAU+gAwIBAgIUSw0Gt2hbJDdGNMIegD4E0+aGKyQwCgYIKoZIzj0EAwIw
ITEfMB0GA1UEAwwWVmVsdHJpbiB0ZXN0IGF1dGhvcml0eTAgFw0yNjEyMjUxNTM1
MTlaGA8yMTI2MTIwMTE1MzUxOVowITEfMB0GA1UEAwwWVmVsdHJpbiB0ZXN0IGF1
dGhvcml0eTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABAb84BzfiNEQHRj31oa/
t1vsB9zqmLcCvH5a2cL5SEASCp3c2Q/UMZ6zmS4MCEQuSAYuIp5gJgs+x9y8w5ex
CFajYzBhMB0GA1UdDgQWBBT2Tm80q/zXz7rLl9bCM9jf1zxDBjAfBgNVHSMEGDAW
gBT2Tm80q/zXz7rLl9bCM9jf1zxDBjAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB
/wQEAwIBBjAKBggqhkjOPQQDAgNIADBFAiEA3BWgXVsqn6iW3ebolGvX8lUH5s4W
+ANV16tnE+8PgqECICgpDOk9S2E7WRHK6x+rKIGenvZFulx2ocB1Rwl1JG3a
-----END CERTIFICATE-----
)";

inline constexpr char serverCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIByDCCAW+gAwIBAgIUWhmXn87kX2QLTc/4tUlot3rh9RUwCgYIKoZIzj0EAwIw
ITEfMB0GA1UEAwwWVmVsdHJpbiB0ZXN0IGF1dGhvcml0eTAgFw0yNjEyMjUxNTM1
MTlaGA8yMTI2MTIwMTE1MzUxOVowFDESMBAGA1UEAwwJbG9jYWxob3N0MFkwEwYH
KoZIzj0CAQYIKoZIzj0DAQcDQgAEpeMb8UHgjgIVrQEbs3j/6C8jee5TTiWhHbUR
B7rBjxIhpEAh+Xsb3gtyBgp1EE96B5WVorli6n6Je7GigK3fJqOBjzCBjDAaBgNV
HREEEzARgglsb2NhbGhvc3SHBH8AAAEwCQYDVR0TBAIwADAOBgNVHQ8BAf8EBAMC
B4AwEwYDVR0lBAwwCgYIKwYBBQUHAwEwHQYDVR0OBBYEFDNZts/FwHEOdsAD4egN
iK/M7M/AMB8GA1UdIwQYMBaAFPZObzSr/NfPusuX1sIz2N/XPEMGMAoGCCqGSM49
BAMCA0cAMEQCIFgKTuegbq7jRsNEPiZo3yHRzdYgtwsTSNMRQBgnZnCnAiBOcYXZ
zd3sd4jaVplyf6ZDCQnyKFCiFBveSnXBxK54WQ==
-----END CERTIFICATE-----
)";

inline constexpr char serverKey[] = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIOnUibBk5DnkX7CsLSyCSCtxXzrrhox0d3q5ma+nE4jYoAoGCCqGSM49
AwEHoUQDQgAEpeMb8UHgjgIVrQEbs3j/6C8jee5TTiWhHbURB7rBjxIhpEAh+Xsb
3gtyBgp1EE96B5WVorli6n6Je7GigK3fJg==
-----END EC PRIVATE KEY-----
)";

} // namespace veltrin::platform::http::testing

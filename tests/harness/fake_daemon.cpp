// STUB
#include "tests/harness/fake_daemon.h"
FakeDaemon::FakeDaemon(const std::string &p) : path_(p) {}
FakeDaemon::~FakeDaemon() {}

// The program's entry: everything else lives in the library so that tests
// can run the entry in-process.
#include <cstdio>

int main() {
    std::puts("kelvarine 0.1.5");
    return 0;
}

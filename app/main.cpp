#include <cstdio>

int main(int, char**) {
  std::puts("korvalune: not yet");
  return 0;
}

// The smallest dynamically linked C++ program (it maps the C++ runtime as the tool does): the
// baseline of the start-up ratio.
#include <iostream>

int main() {
  std::cout << "";
  return 0;
}

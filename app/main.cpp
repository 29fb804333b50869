#include "app/KTomewatchApp.h"

int main(int argc, char** argv) {
  KTomewatchApp app(argc, argv);
  return app.Run();
}

/*
 * Starts the application only if Preflight leaves the run undecided.
 */
#include "app/widgets/KTomewatchApp.h"

int main(int argc, char** argv) {
  if (int status = 0; KTomewatchApp::Preflight(argc, argv, status)) return status;
  KTomewatchApp app(argc, argv);
  return app.Run();
}

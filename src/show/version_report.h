#pragma once

namespace show {

// The /ver report: banner, host figures and one build line per module.
void printVersionReport();

}  // namespace show

// modelBox: the axis-aligned box of a loaded model, in its root's frame.
//
// Every position of every shape that an Object under root (root included)
// holds, placed by the transforms of the entities from that Object up to and
// including root. Positions that are not finite are skipped. Answers false,
// min and max untouched, when there is no such position.
//
// fitScale: the factor that makes the box's largest horizontal extent equal
// `extent` once the model stands on the marker. The model's frame is y up
// (the viewer turns it -90 degrees about x), so its horizontal axes are x and
// z. A box without horizontal extent (a model standing in a vertical line)
// is fitted by its height; a single point, or no box, gives 1.
#pragma once

class Node;

bool modelBox(const Node& root, float min[3], float max[3]);
float fitScale(const Node& root, float extent);

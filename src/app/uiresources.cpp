// Gives the resource library a translation unit of its own; the resources come with it.
namespace velmora { int uiResourcesLinked = 1; }

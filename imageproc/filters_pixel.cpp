// (sources come with their change)

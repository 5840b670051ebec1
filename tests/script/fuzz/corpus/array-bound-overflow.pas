var a: array[0..1E19] of Integer;
begin end.

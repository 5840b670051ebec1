type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: TDyn;
  G2: TRec;
  G3: string;
  G4: TDyn;
  G5: Char;
  G6: Integer;
  G7: Boolean;
begin
  try
    G2.S := 'a'#0'b';
    G6 := ((27 mod G6) shr G6);
    SetLength(G1, ((-14) and 3));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.

type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: string;
  G2: Char;
  G3: string;
  G4: Integer;
  G5: Boolean;
  C12: Integer;
function R0(const P6: Integer; P7: Double): string;
var
  L9: Int64;
  L10: TSet;
  I11: Integer;
begin
  Print(((G0 + Result) + ('a'#0'b' + G1)));
  for I11 := (I11 mod 4) to (-1) do
    G4 := ((L9 shr ((-1099511627776) and L9)) and Trunc((P7 / P7)));
  Exclude(L10, 24);
end;
begin
  try
    if G5 then
      begin
        try
          begin
            C12 := 3;
            repeat
              Dec(C12);
              Print(G0);
              Print(G4);
            until (C12 <= 0) or G5;
          end;
          Print(((G0 + G3) + (G0 + '')));
        except
          Dec(G4);
          begin
            G5 := (G5 or (G1 < G2));
            Print(G2);
            Print(G0);
          end;
        end;
        raise ERangeError.Create((G3 + ''));
      end;
    Dec(G2, G4);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
